#include "attachments/receivedfolderdates.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace velloq::attachmentsStuff {
namespace {

// Folders dated between yields: a date is one system call, a few
// microseconds.
constexpr int foldersAtOnce = 256;

} // namespace

bool receivedFolderDates::dateSome(int base, const std::function<std::string(std::int64_t)>& path)
{
    for (int dated = 0; dated < foldersAtOnce && !folders_.empty(); ++dated) {
        const auto [folder, modified] = folders_.back();
        folders_.pop_back();
        const timespec times[2] = {{0, UTIME_OMIT}, modified};
        ::utimensat(base, path(folder).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return !folders_.empty();
}

} // namespace velloq::attachmentsStuff
