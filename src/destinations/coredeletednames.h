#pragma once
// The names of deleted people with the time of their deletion (seconds on
// the framework's date scale; whole seconds once read back from the file).
// The destination list refuses news about a person older than the deletion.
#include "foundation/filehash.h"

#include <string>

namespace velloq {

class CoreDeletedNames : public fileHash {
public:
    // Loads the file.
    explicit CoreDeletedNames(FolderItemRef namesFile);

    // Records the deletion and saves; a name's time only moves forward, so an
    // equal or earlier time changes nothing and writes nothing.
    virtual void addName(const std::string& name, double time);
    // Forgets the name and saves; nothing, and no save, when it is not recorded.
    virtual void removeName(const std::string& name);
};

} // namespace velloq
