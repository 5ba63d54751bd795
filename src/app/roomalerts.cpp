#include "app/roomalerts.h"

#include "attachments/keptitems.h"
#include "messages/namecheck.h"

#include <algorithm>
#include <utility>

namespace velloq {

roomAlerts::roomAlerts(showAlert show, runLater later)
    : show_(std::move(show))
    , later_(std::move(later))
{
}

void roomAlerts::noRoomForItems(const std::string& from, const std::string& items, std::uint64_t bytes,
                                const std::string& shortage)
{
    // Put together, not filled in: a peer's words are read for nothing.
    const std::string what = items.empty() ? "items" : nameCheck::quoted(items);
    tell({true, nameCheck::quoted(from) + " sent " + what + " of " + attachmentsStuff::bytesText(bytes)
                    + ", which could not be received: " + shortage + "."});
}

void roomAlerts::dataFolderBelowReserve(const std::string& from, const std::string& shortage)
{
    tell({false, "A message from " + nameCheck::quoted(from) + " could not be received: " + shortage
                     + ". Until there is room no message is taken."});
}

void roomAlerts::tell(refusal told)
{
    waiting_.push_back(std::move(told));
    if (std::exchange(busy_, true))
        return;
    later_([this] { showWaiting(); });
}

void roomAlerts::showWaiting()
{
    const std::vector<refusal> shown = std::exchange(waiting_, {});
    const bool items = std::ranges::any_of(shown, &refusal::items);
    const bool messages = std::ranges::any_of(shown, [](const refusal& r) { return !r.items; });
    const std::string message = items && messages ? "Items and messages could not be received."
                                : items           ? "Items could not be received."
                                                  : "Messages could not be received.";
    std::string explanation;
    for (std::size_t i = 0; i < shown.size() && i < namedRefusals; ++i)
        explanation += (i ? "\r\r" : "") + shown[i].line;
    if (shown.size() > namedRefusals)
        explanation += "\r\rAnd " + std::to_string(shown.size() - namedRefusals) + " more, which the log names.";
    explanation += std::string("\r\rMake room there, and ") + (items ? "the items are" : "messages are")
                   + " taken when their senders try again.";
    show_(message, explanation);
    // The next alert comes once the answered one is gone, in a turn of its
    // own: shown from inside the end of the first one's modal loop, it
    // closed again at once.
    if (waiting_.empty())
        busy_ = false;
    else
        later_([this] { showWaiting(); });
}

} // namespace velloq
