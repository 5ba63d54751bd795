/*
 * Owns a folder of placed items: makeMore runs the remaining work one call at a time, and the
 * destructor deletes what nobody moved out.
 */
#include "messages/receivedplacement.h"

#include "foundation/fileutilities.h"
#include "foundation/qzstuff.h"

namespace velloq {

receivedPlacement::receivedPlacement(FolderItem destination, bool madeAll, logger* log, Rest rest)
    : folder(std::move(destination))
    , allMade(madeAll)
    , log_(log)
    , rest_(std::move(rest))
{
}

bool receivedPlacement::makeMore()
{
    if (rest_ && rest_(*this))
        return true;
    // Later calls then return false at once, and whatever the function captured is freed.
    rest_ = nullptr;
    return false;
}

receivedPlacement::~receivedPlacement()
{
    try {
        fileUtilities::fileUtilsFullDelete(folder);
        if (folder.exists() || folder.isSymbolicLink())
            QZstuff::QZNlog(log_, 3, "receivedPlacement", "cannot delete " + folder.path().string());
    } catch (const std::exception& e) {
        QZstuff::QZNlog(log_, 3, "receivedPlacement", e.what());
    }
}

} // namespace velloq
