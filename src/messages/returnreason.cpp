#include "messages/returnreason.h"

#include "platform/text.h"

namespace velloq {
namespace {

struct ReasonEntry {
    ReturnReason reason;
    const char* text;
};

// The texts are what authors have always read: peers show them and parse
// them back out of returned mail, so they stay word for word, and a new
// reason comes with words of its own.
constexpr ReasonEntry reasonTable[] = {
    {ReturnReason::deliveryPeriodExpired, "Delivery period expired"},
    {ReturnReason::notKeptThroughRestart,
     "the program quit before delivery; file transfers do not wait through a restart"},
    {ReturnReason::notKeptThroughServerRestart,
     "the server $1 quit before delivery; file transfers do not wait through its restart"},
    {ReturnReason::unfinishedSend, "the program ended before the items could be sent"},
    {ReturnReason::hopLimitExceeded, "hop count exceeded when forwarding message originally to $1, to $2"},
    {ReturnReason::bundleMissing, "$1"},
    {ReturnReason::deletedByOwner, "$1"},
    {ReturnReason::noRoomAtDestination, "the disk of $1 had no room for it until its delivery period ended"},
    {ReturnReason::refusedForItsDate,
     "$1 refused it for its date until its delivery period ended: the clocks of the two computers differ too much"},
    {ReturnReason::notReachable, "$1 could not be reached from $2 until its delivery period ended"},
    {ReturnReason::noLongerProven,
     "the node of $1 no longer proved the network password as it had before until its delivery period ended: it may"
     " run an earlier build of Velloq, or another computer answers at its address"},
};

const ReasonEntry& entryOf(ReturnReason reason)
{
    for (const ReasonEntry& entry : reasonTable)
        if (entry.reason == reason)
            return entry;
    return reasonTable[0];
}

} // namespace

std::string returnReasonText(const ReturnCause& cause)
{
    std::string result = entryOf(cause.reason).text;
    // "$2" goes in first: "$1" stands before it in every text, so a name
    // that holds a placeholder of its own stays as it is written.
    const std::size_t second = result.find("$2");
    if (second != std::string::npos)
        result.replace(second, 2, cause.second);
    text::replaceFirst(result, "$1", cause.first);
    return result;
}

} // namespace velloq
