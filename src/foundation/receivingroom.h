#pragma once
// The room on a disk that the receptions from peers take together. A
// reception claims, before its first byte, the bytes it will write on the
// file system it writes to, and gives them back as it writes them or ends.
// A new reception is taken only where the free bytes, less what the
// receptions under way have claimed and not yet written, leave the disk
// reserve (receivingDiskReserve) free: receptions at once leave it free
// together, as one alone does.
#include "platform/folderitem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace velloq::fileUtilities {

// What a new reception may write on the file system of the item: its free
// bytes less the claims under way and the reserve, 0 when they leave
// nothing; none when the system cannot tell.
std::optional<std::uint64_t> receivingRoom(const FolderItem& item);

class receivingClaim {
public:
    // Claims length bytes on the file system of folder; nullptr when they do
    // not fit in its receivingRoom, or that is unknown.
    static std::unique_ptr<receivingClaim> take(const FolderItem& folder, std::uint64_t length);
    // Gives back what is still claimed.
    ~receivingClaim();
    receivingClaim(const receivingClaim&) = delete;
    receivingClaim& operator=(const receivingClaim&) = delete;

    // The first end bytes of the claim are written: it shrinks to the rest.
    // Safe on any thread.
    void writtenUpTo(std::uint64_t end);
    // Claims the bytes up to length, where the room the other claims and the
    // reserve leave holds those not claimed yet: whether it does. A claim
    // that cannot grow stays as it was. Safe on any thread.
    bool growTo(std::uint64_t length);

private:
    receivingClaim(FolderItem folder, std::uint64_t device, std::uint64_t length)
        : folder_(std::move(folder))
        , device_(device)
        , length_(length)
    {
    }

    const FolderItem folder_;
    const std::uint64_t device_;
    // The bytes claimed, from the first, under the claims' lock.
    std::uint64_t length_;
    // What the claim has given back so far, under the claims' lock.
    std::uint64_t written_ = 0;
};

using receivingClaimRef = std::unique_ptr<receivingClaim>;

} // namespace velloq::fileUtilities
