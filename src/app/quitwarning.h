#pragma once
// The warning before quitting while files are on their way: the person's own
// sends under way, which quitting cancels, their mail that waits out a pause
// after a failure, which stays and goes when the program runs again, and on a
// server the file transfers it holds
// for others, each named with its items, its sender and whom it is for, which
// go back to their senders at the next start. A server that only holds mail
// moves nothing, and says so.
#include "messenger/velloqmessenger.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velloq {

// The person's own undelivered mail: under way to somebody now, waiting (out a
// pause after a failure, or its turn), or both.
struct ownMail {
    bool underWay = false;
    bool waiting = false;
};

struct quitWarning {
    // The most held transfers named; the rest are counted.
    static constexpr std::size_t namedTransfers = 10;

    std::string message;
    std::string explanation;
};

// The warning; nothing when no own mail is undelivered and nothing is held.
std::optional<quitWarning> transfersQuitWarning(ownMail own, const std::vector<VelloqMessenger::HeldTransfer>& held);

} // namespace velloq
