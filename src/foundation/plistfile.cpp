/*
 * Reads a property list into a dictionary during construction; lookups then use that dictionary
 * without touching the file. Load gets the bytes, lets libplist build a node tree and has
 * plistStuff convert it into myD.
 */
#include "foundation/plistfile.h"

#include "foundation/pliststuff.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <plist/plist.h>

#include <limits>
#include <memory>

namespace velloq {

plistFile::plistFile(FolderItem file)
    : myFile(std::move(file))
    , myD(std::make_shared<Dictionary>())
{
    Load();
}

void plistFile::Load()
{
    if (!myFile.exists())
        return;
    std::string bytes;
    try {
        bytes = readWholeFile(myFile.path());
    } catch (const IOException& e) {
        throw NilObjectException(std::string("cannot read property list: ") + e.what());
    }
    plist_t root = nullptr;
    // The length parameter has 32 bits; a larger file is not parsed, leaves root null and ends in
    // the exception below.
    if (bytes.size() <= std::numeric_limits<std::uint32_t>::max())
        plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root)
        throw NilObjectException("not a property list: " + myFile.absolutePath());
    // Frees the node tree on leaving the function, also when the conversion throws.
    std::unique_ptr<void, decltype(&plist_free)> ownedRoot(root, &plist_free);
    if (plist_get_node_type(root) == PLIST_DICT)
        plistStuff::ParseCFDictionaryMBS(root, myD);
}

Variant plistFile::value(const std::string& key) const
{
    return myD->value(key);
}

std::int32_t plistFile::count() const
{
    return myD->count();
}

std::string plistFile::key(std::int32_t position) const
{
    return myD->key(position).textValue();
}

} // namespace velloq
