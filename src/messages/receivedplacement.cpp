#include "messages/receivedplacement.h"

#include "foundation/fileutilities.h"
#include "foundation/qzstuff.h"

namespace velloq {

receivedPlacement::receivedPlacement(FolderItem folder, bool allMade) : folder(std::move(folder)), allMade(allMade) {}

receivedPlacement::~receivedPlacement()
{
    try {
        fileUtilities::fileUtilsFullDelete(folder);
        if (folder.exists() || folder.isSymbolicLink())
            QZstuff::QZNlog(3, "receivedPlacement", "cannot delete " + folder.path().string());
    } catch (const std::exception& e) {
        QZstuff::QZNlog(3, "receivedPlacement", e.what());
    }
}

} // namespace velloq
