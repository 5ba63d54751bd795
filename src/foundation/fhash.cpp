#include "foundation/fhash.h"

#include "foundation/keyfilenames.h"
#include "foundation/serializable.h"
#include "foundation/stringutilities.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <algorithm>
#include <filesystem>

namespace velloq {
namespace fs = std::filesystem;
namespace {

// Only plain files hold values: a subfolder, a link (which could lead out of
// the folder) or a pipe (which would block the read) reads as no value.
bool isPlainFile(const FolderItem& item)
{
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(item.path(), ec));
}

void removeItem(const FolderItem& item)
{
    if (!item.isFolder()) {
        item.remove();
        return;
    }
    std::error_code ec;
    fs::remove_all(item.path(), ec);
    if (ec)
        throw IOException("cannot delete folder " + item.path().string() + ": " + ec.message());
}

// Whether another spelling of the key could name its file: only keys with
// letters (or bytes beyond ASCII) can differ in case. Message ids are digits,
// so looking one up never lists a large folder.
bool hasOtherSpellings(const std::string& key)
{
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'))
            return true;
    }
    return false;
}

std::string indented(std::string listing)
{
    std::string out;
    out.reserve(listing.size());
    for (char c : listing) {
        out += c;
        if (c == '\r')
            out += "    ";
    }
    return out;
}

} // namespace

fHash::fHash(FolderItemRef folder, std::string creatorCode, std::string typeCode, serializableFactoryRef maker)
    : root(std::move(folder))
    , creator(std::move(creatorCode))
    , fileType(std::move(typeCode))
    , makeObject(std::move(maker))
{
    init();
}

FolderItem& fHash::folder()
{
    if (!root)
        throw NilObjectException("folder table without a folder");
    return *root;
}

void fHash::init()
{
    const FolderItem& f = folder();
    f.createAsFolder(0700);
    // A save cut short by a kill left its temporary file, which no key
    // names and nothing else would remove.
    removeAbandonedTemporaries(f.path());
}

std::vector<std::string> fHash::listKeyFiles(const FolderItem& folder) const
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder.path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (keyFileNames::isKeyFileName(name))
            names.push_back(std::move(name));
    }
    // A folder that is gone holds no keys, as a missing folder lists no items.
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw IOException("cannot list folder " + folder.path().string() + ": " + ec.message());
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> fHash::fileNameOf(const std::string& key)
{
    const FolderItem& f = folder();
    std::string name = keyFileNames::fileNameForKey(key);
    if (f.child(name).exists())
        return name;
    if (!hasOtherSpellings(key))
        return std::nullopt;
    // The key may have been set in another case: keys compare ignoring case
    // while the file system's names do not.
    for (std::string& other : listKeyFiles(f))
        if (keyFileNames::isShortenedName(other) ? keyFileNames::isShortenedNameOf(other, key)
                                                 : text::equalsIgnoringCase(keyFileNames::keyForFileName(other), key))
            return std::move(other);
    return std::nullopt;
}

std::string fHash::keyOfFile(const FolderItem& folder, const std::string& name)
{
    if (!keyFileNames::isShortenedName(name))
        return keyFileNames::keyForFileName(name);
    // The key's line follows the value's line.
    const FolderItem item = folder.child(name);
    if (isPlainFile(item)) {
        try {
            std::string text = readWholeFile(item.path());
            Variant value;
            Variant key;
            if (SerializableStuff::unserializeFromString(text, value, true) > 0
                && SerializableStuff::unserializeFromString(text, key, false) > 0 && key.isText())
                return key.textValue();
        } catch (const IOException&) {
        }
    }
    // Not written by this table: the name is all there is.
    return name;
}

Variant fHash::nthValue(int i)
{
    return get(nthKey(i));
}

void fHash::nthPair(int i, std::string& key, Variant& value)
{
    key = nthKey(i);
    value = get(key);
}

std::string fHash::nthKey(int i)
{
    const std::vector<std::string> names = listKeyFiles(folder());
    if (i >= 0 && i < static_cast<int>(names.size()))
        return keyOfFile(folder(), names[static_cast<std::size_t>(i)]);
    return {};
}

int fHash::len()
{
    return static_cast<int>(listKeyFiles(folder()).size());
}

void fHash::keysAsStringList(std::vector<std::string>& keys)
{
    for (const std::string& name : listKeyFiles(folder())) {
        keys.push_back(keyOfFile(folder(), name));
        yieldToOtherThreads();
    }
}

Variant fHash::get(const std::string& key)
{
    const std::optional<std::string> name = fileNameOf(key);
    if (!name)
        return {};
    const FolderItem item = folder().child(*name);
    if (!isPlainFile(item))
        return {};
    std::unique_ptr<BinaryStream> stream;
    try {
        stream = BinaryStream::open(item.path(), BinaryStream::Mode::Read);
    } catch (const IOException&) {
        return {};
    }
    std::string text = stream->read(static_cast<std::size_t>(stream->length()));
    stream->close();
    Variant value;
    SerializableStuff::unserializeFromString(text, value, false, makeObject.get());
    return value;
}

void fHash::set(const std::string& key, const Variant& value)
{
    std::string line = SerializableStuff::serializeToString(value);
    stringUtilities::stringToUTF8(line);
    const std::optional<std::string> existing = fileNameOf(key);
    const std::string name = existing ? *existing : keyFileNames::fileNameForKey(key);
    const FolderItem item = folder().child(name);
    // A shortened name does not tell its key: the key's line follows the
    // value's, spelled as when the key was first set.
    if (keyFileNames::isShortenedName(name))
        line += SerializableStuff::serializeToString(existing ? keyOfFile(folder(), name) : key);
    // A new file gets the table's creator and type; a rewritten one keeps
    // its own, which the replacing file would otherwise lose.
    std::string itemType = existing ? item.macType() : fileType;
    std::string itemCreator = existing ? item.macCreator() : creator;
    writeFileAtomically(item.path(), line);
    if (!itemType.empty() || !itemCreator.empty())
        item.setMacTypeAndCreator(itemType, itemCreator);
}

bool fHash::trySet(const std::string& key, const Variant& value, std::string& why)
{
    try {
        fHash::set(key, value);
        return true;
    } catch (const IOException& e) {
        why = e.what();
        return false;
    }
}

void fHash::deleteKey(const std::string& key)
{
    if (const std::optional<std::string> name = fileNameOf(key))
        folder().child(*name).remove();
}

bool fHash::defined(const std::string& key)
{
    return fileNameOf(key).has_value();
}

void fHash::clear()
{
    const FolderItem& f = folder();
    // Other threads may add keys while this yields; go on until none is left.
    for (std::vector<std::string> names = listKeyFiles(f); !names.empty(); names = listKeyFiles(f)) {
        for (const std::string& name : names) {
            removeItem(f.child(name));
            yieldToOtherThreads();
        }
    }
}

std::string fHash::dumpDir(const FolderItem& dumped)
{
    std::string listing;
    for (const std::string& name : listKeyFiles(dumped)) {
        const FolderItem item = dumped.child(name);
        listing += '\r';
        listing += keyOfFile(dumped, name);
        if (item.isFolder()) {
            listing += indented(dumpDir(item));
        } else {
            listing += '=';
            try {
                listing += isPlainFile(item) ? readWholeFile(item.path()) : "NIL";
            } catch (const IOException&) {
                listing += "NIL";
            }
        }
        yieldToOtherThreads();
    }
    return listing;
}

std::string fHash::dump()
{
    return dumpDir(folder());
}

} // namespace velloq
