/*
 * Keeps one text per name in a saved table; writeNote saves even an unchanged text, while
 * deleteName saves only after a removal.
 */
#include "destinations/coreprivatenotes.h"

namespace velloq {

corePrivateNotes::corePrivateNotes(FolderItemRef notesFile)
    : fileHash(std::move(notesFile), "prefs")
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
