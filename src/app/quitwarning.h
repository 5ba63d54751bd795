#pragma once
// The warning before quitting while files are on their way: the person's own
// sends, which quitting cancels, and on a server the file transfers it holds
// for others, each named with its items, its sender and whom it is for, which
// go back to their senders at the next start. A server that only holds mail
// moves nothing, and says so.
#include "messenger/velloqmessenger.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velloq {

struct quitWarning {
    // The most held transfers named; the rest are counted.
    static constexpr std::size_t namedTransfers = 10;

    std::string message;
    std::string explanation;
};

// The warning; nothing when no send runs and nothing is held.
std::optional<quitWarning> transfersQuitWarning(bool ownSendsRun,
                                                const std::vector<VelloqMessenger::HeldTransfer>& held);

} // namespace velloq
