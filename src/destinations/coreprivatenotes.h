#pragma once
// A private note per person's name, kept in its own settings file.
#include "foundation/filehash.h"

#include <string>

namespace velloq {

class corePrivateNotes : public fileHash {
public:
    // Loads the file.
    explicit corePrivateNotes(FolderItemRef notesFile);

    // Stores the note under the name and saves.
    virtual void writeNote(const std::string& name, const std::string& note);
    // Drops the name's note and saves; nothing, and no save, when it has none.
    virtual void deleteName(const std::string& name);
};

} // namespace velloq
