/*
 * Loads the people file through a record factory, drops entries that are not person records, and
 * then gives typed lookups and a snapshot of the names.
 */
#include "destinations/peopletable.h"

#include "foundation/qzstuff.h"
#include "platform/exceptions.h"

namespace velloq {

PeopleTable::PeopleTable(FolderItemRef tableFile, logger* log)
    : selfLoadFileHash(std::move(tableFile), "destlist", deferLoad{})
{
    // The factory has to be in place before selfLoad reads the entries, which is why the base is
    // constructed with deferLoad.
    makeObject = destinationMaker(log);
    selfLoad();
    // The walk runs over a copy of the names, so deleting a key does not shift the positions still
    // to come.
    for (const std::string& name : currentNames()) {
        if (theHash->lookup(name).objectAs<QZdestination>())
            continue;
        fileHash::deleteKey(name);
        QZstuff::QZNlog(log, 3, "QZdestinationList",
                        "the entry \"" + name + "\" of " + file->path().string() + " is no person's record; dropped");
    }
}

QZdestinationRef PeopleTable::recordUnder(const std::string& name) const
{
    const Variant value = theHash->lookup(name);
    if (value.isNil())
        return nullptr;
    auto record = value.objectAs<QZdestination>();
    if (!record)
        throw IllegalCastException("the destination list holds no person's record under \"" + name + "\"");
    return record;
}

std::vector<std::string> PeopleTable::currentNames() const
{
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(theHash->count()));
    for (int i = 0; i < theHash->count(); ++i)
        names.push_back(theHash->key(i).textValue());
    return names;
}

} // namespace velloq
