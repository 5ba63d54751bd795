/*
 * Keeps one table, shared by the whole process and guarded by one mutex, of the bytes promised on
 * each device. A query or a new claim finds the device first, then under the lock takes that
 * device's entry and the reserve off the free bytes. Writing, growing and destroying a claim
 * adjust the same entry.
 */
#include "foundation/receivingroom.h"

#include "foundation/fileutilities.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace velloq::fileUtilities {
namespace {

// The bytes claimed and not yet written, by file system.
std::mutex claimsLock;
std::map<std::uint64_t, std::uint64_t> claimed;

// None when stat fails, as for a path that does not exist; a symbolic link counts as its target's
// device.
std::optional<std::uint64_t> deviceOf(const FolderItem& item)
{
    struct stat status {};
    if (::stat(item.path().c_str(), &status) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(status.st_dev);
}

// Under the lock.
std::uint64_t claimedOn(std::uint64_t device)
{
    const auto found = claimed.find(device);
    return found == claimed.end() ? 0 : found->second;
}

// Under the lock.
void giveBack(std::uint64_t device, std::uint64_t bytes)
{
    const auto found = claimed.find(device);
    if (found == claimed.end())
        return;
    // Capped, since an unsigned subtraction below zero would wrap to a huge claim.
    found->second -= std::min(found->second, bytes);
    if (found->second == 0)
        claimed.erase(found);
}

// Under the lock.
std::optional<std::uint64_t> roomOn(const FolderItem& item, std::uint64_t device)
{
    const std::optional<std::uint64_t> available = fileUtilsAvailableBytes(item);
    if (!available)
        return std::nullopt;
    const std::uint64_t taken = claimedOn(device) + receivingDiskReserve;
    // With 1000 bytes free and 800 taken, 200 remain; with 700 free the answer is 0, not a wrapped
    // difference.
    return *available > taken ? *available - taken : 0;
}

} // namespace

std::optional<std::uint64_t> receivingRoom(const FolderItem& item)
{
    const std::optional<std::uint64_t> device = deviceOf(item);
    if (!device)
        return std::nullopt;
    const std::lock_guard guard(claimsLock);
    return roomOn(item, *device);
}

std::unique_ptr<receivingClaim> receivingClaim::take(const FolderItem& folder, std::uint64_t length)
{
    const std::optional<std::uint64_t> device = deviceOf(folder);
    if (!device)
        return nullptr;
    // Held from the measurement to the booking, or two threads could both claim the same room.
    const std::lock_guard guard(claimsLock);
    const std::optional<std::uint64_t> room = roomOn(folder, *device);
    if (!room || length > *room)
        return nullptr;
    claimed[*device] += length;
    return std::unique_ptr<receivingClaim>(new receivingClaim(folder, *device, length));
}

receivingClaim::~receivingClaim()
{
    const std::lock_guard guard(claimsLock);
    giveBack(device_, length_ - written_);
}

void receivingClaim::writtenUpTo(std::uint64_t end)
{
    const std::lock_guard guard(claimsLock);
    // For a claim of 100 with 40 written, an end of 30 changes nothing and an end of 250 gives
    // back 60.
    const std::uint64_t written = std::min(end, length_);
    if (written <= written_)
        return;
    giveBack(device_, written - written_);
    written_ = written;
}

bool receivingClaim::growTo(std::uint64_t length)
{
    const std::lock_guard guard(claimsLock);
    if (length <= length_)
        return true;
    const std::optional<std::uint64_t> room = roomOn(folder_, device_);
    // This claim's unwritten bytes are already in the table, so only the increase must fit: 100 to
    // 150 needs 50.
    if (!room || length - length_ > *room)
        return false;
    claimed[device_] += length - length_;
    length_ = length;
    return true;
}

} // namespace velloq::fileUtilities
