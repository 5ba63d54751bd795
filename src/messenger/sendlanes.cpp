/*
 * Holds, for each folded destination name and lane, the message under way and a queue of those
 * refused meanwhile. A call to take either occupies the lane or queues the message. A call to
 * release frees the lane but starts nothing: freeWithWaiting then tells which lanes can go on, and
 * next hands out the message, which must pass take again to occupy the lane.
 */
#include "messenger/sendlanes.h"

#include "platform/text.h"

namespace velloq {
namespace {

constexpr SendLanes::Lane bothLanes[] = {SendLanes::Lane::shortMail, SendLanes::Lane::bundle};

} // namespace

SendLanes::Lane SendLanes::laneOf(QZmessage& msg)
{
    return msg.hasAttachments() ? Lane::bundle : Lane::shortMail;
}

SendLanes::Key SendLanes::keyOf(const std::string& name, Lane lane)
{
    return {text::fold(name), lane};
}

bool SendLanes::take(const std::string& name, Lane lane, const std::string& messageID,
                     const QZtransferProgressRef& progress)
{
    const Key key = keyOf(name, lane);
    const auto under = sendingTo.find(key);
    if (under == sendingTo.end() || under->second == messageID) {
        sendingTo[key] = messageID;
        return true;
    }
    // The ids mirror the queue, so a message that asks again keeps its first place and its first
    // progress.
    WaitingSends& waiting = waitingFor[key];
    if (waiting.ids.insert(messageID).second)
        waiting.queue.push_back({messageID, progress});
    return false;
}

void SendLanes::release(const std::string& name, const std::string& messageID)
{
    // The caller names no lane, so both are searched; comparing the ID keeps a message that merely
    // waits from freeing another's lane.
    for (const Lane lane : bothLanes)
        if (const auto under = sendingTo.find(keyOf(name, lane));
            under != sendingTo.end() && under->second == messageID)
            sendingTo.erase(under);
}

std::vector<SendLanes::Lane> SendLanes::freeWithWaiting(const std::string& name) const
{
    std::vector<Lane> lanes;
    for (const Lane lane : bothLanes)
        if (const Key key = keyOf(name, lane); !sendingTo.contains(key) && waitingFor.contains(key))
            lanes.push_back(lane);
    return lanes;
}

std::optional<SendLanes::WaitingSend> SendLanes::next(const std::string& name, Lane lane)
{
    const Key key = keyOf(name, lane);
    if (sendingTo.contains(key))
        return std::nullopt;
    const auto waiting = waitingFor.find(key);
    if (waiting == waitingFor.end())
        return std::nullopt;
    // Drawing the last message leaves an empty queue behind, so freeWithWaiting may name the lane
    // once more; this call then clears the entry.
    if (waiting->second.queue.empty()) {
        waitingFor.erase(waiting);
        return std::nullopt;
    }
    WaitingSend first = std::move(waiting->second.queue.front());
    waiting->second.queue.pop_front();
    waiting->second.ids.erase(first.messageID);
    return first;
}

bool SendLanes::carriesTo(const std::string& name) const
{
    return sendingTo.contains(keyOf(name, Lane::shortMail)) || sendingTo.contains(keyOf(name, Lane::bundle));
}

} // namespace velloq
