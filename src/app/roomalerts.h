#pragma once
// The alerts that tell the user that mail from peers could not be received
// for want of room: items that fit on no disk they would be written to, or
// a data folder below its reserve. Each names the sender and, for items,
// their names and size, and where room is wanted. The alerts ask one at a
// time: the refusals told while one is open wait, and the next alert gathers
// them all, so that several never lie over one another on one spot, looking
// alike.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velloq {

class roomAlerts {
public:
    // An alert gathers at most this many refusals by name; the rest are
    // counted (the log holds each).
    static constexpr std::size_t namedRefusals = 5;

    // show: a note alert with its message and explanation, returning once
    // answered. later: runs its action once the event that told a refusal
    // is over (the arrival, whose refusal the sender waits for).
    using showAlert = std::function<void(const std::string& message, const std::string& explanation)>;
    using runLater = std::function<void(std::function<void()> action)>;
    roomAlerts(showAlert show, runLater later);

    // The items of a message from (a peer's name) could not be taken:
    // items names them (joined by ", ", a peer's words; empty: unnamed),
    // bytes is what they take, shortage where room is wanted.
    void noRoomForItems(const std::string& from, const std::string& items, std::uint64_t bytes,
                        const std::string& shortage);
    // Messages are refused while the data folder is below its reserve: from
    // sent the one that set it off, shortage says where room is wanted.
    void dataFolderBelowReserve(const std::string& from, const std::string& shortage);

private:
    struct refusal {
        bool items;
        std::string line;
    };
    void tell(refusal told);
    // Shows the refusals that waited, one alert for all; those told while
    // it was open get the next, in a later turn.
    void showWaiting();

    showAlert show_;
    runLater later_;
    std::vector<refusal> waiting_;
    // An alert is open, or one is due.
    bool busy_ = false;
};

} // namespace velloq
