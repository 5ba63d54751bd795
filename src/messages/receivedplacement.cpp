#include "messages/receivedplacement.h"

#include "foundation/fileutilities.h"
#include "foundation/qzstuff.h"

namespace velloq {

receivedPlacement::receivedPlacement(FolderItem destination, bool madeAll, Rest rest)
    : folder(std::move(destination))
    , allMade(madeAll)
    , rest_(std::move(rest))
{
}

bool receivedPlacement::makeMore()
{
    if (rest_ && rest_(*this))
        return true;
    rest_ = nullptr;
    return false;
}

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
