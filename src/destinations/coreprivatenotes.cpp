#include "destinations/coreprivatenotes.h"

namespace velloq {

corePrivateNotes::corePrivateNotes(FolderItemRef file) : fileHash(std::move(file), "prefs")
{
    load();
}

void corePrivateNotes::writeNote(const std::string& name, const std::string& note)
{
    set(name, note);
    save();
}

void corePrivateNotes::deleteName(const std::string& name)
{
    if (!defined(name))
        return;
    deleteKey(name);
    save();
}

} // namespace velloq
