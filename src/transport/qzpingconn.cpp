#include "transport/qzpingconn.h"

#include "destinations/hellopacket.h"
#include "messages/qzmessage.h"
#include "transport/peernews.h"
#include "transport/qzconnowner.h"

#include <utility>

namespace velloq {

std::shared_ptr<QZpingConn> QZpingConn::make(const QZaddressRef& address, QZconnOwner& node)
{
    std::shared_ptr<QZpingConn> conn(new QZpingConn());
    conn->init(std::make_shared<QZmessage>("ping", node, ""), address, "any", node, nullptr, true);
    return conn;
}

void QZpingConn::replyAccepted(const std::string& text)
{
    if (!node)
        return;
    const helloPacket packet(text, node->log());
    if (!packet.isValid || packet.name.empty())
        return;
    // What the answer shows of the node's build is kept with the person
    // where the answer is noted (AddressMoves::noteProof), from the address
    // on record alone.
    pingAnswer = presenceProof::readAnswer(text, packet, cipher().get(), keyChallenge(), conn->getAddress());
    if (!answerToCallerOnly)
        node->presence().pingAnswered(packet, conn->getAddress(), pingAnswer);
}

void QZpingConn::deQueue()
{
    // Leaving the send queue may drop the last reference but this one.
    const auto self = weak_from_this().lock();
    if (!live())
        return;
    QZsendConn::deQueue();
    // An answer is only read from a reply that accepted the ping.
    if (const auto ended = std::exchange(whenEnded, nullptr))
        ended(pingAnswer);
}

} // namespace velloq
