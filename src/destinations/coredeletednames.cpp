/*
 * Keeps a saved table of names and times, loaded once at construction and written out after a
 * change.
 */
#include "destinations/coredeletednames.h"

namespace velloq {

CoreDeletedNames::CoreDeletedNames(FolderItemRef namesFile)
    : fileHash(std::move(namesFile), "prefs")
{
    load();
}

void CoreDeletedNames::addName(const std::string& name, double time)
{
    // The negated comparison also turns away a NaN time for a name already recorded.
    if (defined(name) && !(time > get(name).doubleValue()))
        return;
    set(name, time);
    save();
}

void CoreDeletedNames::removeName(const std::string& name)
{
    if (!defined(name))
        return;
    deleteKey(name);
    save();
}

} // namespace velloq
