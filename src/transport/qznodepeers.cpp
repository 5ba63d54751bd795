// What peers show of themselves through the node's own sends: the answers
// to its pings, the refusals of its messages, and whether they hold the
// network's password.
#include "destinations/hellopacket.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/qzstuff.h"
#include "platform/text.h"
#include "transport/qznode.h"
#include "transport/qzwire.h"

namespace velloq {
namespace {

const char* const logSource = "QZnode";

// Unknown nodes with another password are said once per address, up to this many.
constexpr std::size_t maxOtherPasswordAddresses = 256;

void recordAnswer(QZnode& node, const helloPacket& packet, const std::string& address)
{
    if (!node.destinations)
        return;
    node.destinations->addTCPIP(packet, address, true);
    node.destinations->save();
    if (node.useEncryption)
        node.passwordMatches(packet.name);
}

} // namespace

void QZnode::pingAnswered(const helloPacket& packet, const std::string& address)
{
    switch (addressMoves.judge(packet.name, address, AddressMoves::Evidence::pingReply)) {
    case AddressMoves::Verdict::notAMove:
        recordAnswer(*this, packet, address);
        return;
    case AddressMoves::Verdict::never:
        QZstuff::QZNlog(5, logSource,
                        "the ping reply from " + address + " names \"" + packet.name
                            + "\", known elsewhere: a reply moves nobody");
        return;
    case AddressMoves::Verdict::checkFirst:
        addressMoves.checkRecordedAddress(packet.name, [this, packet, address](const std::string& inUseAt) {
            if (inUseAt.empty())
                recordAnswer(*this, packet, address);
            else
                QZstuff::QZNlog(3, logSource,
                                "\"" + packet.name + "\" answers at " + address + " and at " + inUseAt
                                    + ": kept at " + inUseAt);
        });
        return;
    }
}

void QZnode::replyRefused(const std::string& address, const std::string& text)
{
    if (const std::string inUseAt = AddressMoves::inUseAddress(text); !inUseAt.empty()) {
        QZstuff::QZNlog(3, logSource,
                        "the node at " + address + " refuses this node's name \"" + myname + "\": it is in use at "
                            + inUseAt);
        if (nodeClient)
            nodeClient->QZnodeClientNameInUse(inUseAt);
    } else if (text == QZwire::refusal::badTestText) {
        otherPasswordAt(address);
    }
}

void QZnode::otherPasswordAt(const std::string& address)
{
    if (!destinations)
        return;
    bool known = false;
    for (const std::string& name : destinations->namesAt(address)) {
        known = true;
        if (text::equalsIgnoringCase(name, myname) || !destinations->markOtherPassword(name, true))
            continue;
        QZstuff::QZNlog(3, logSource,
                        "\"" + name + "\" at " + address
                            + " uses another network password: neither node can open the other's messages");
        destinations->setUnavailable(name);
    }
    if (known || otherPasswordAddresses.size() >= maxOtherPasswordAddresses
        || !otherPasswordAddresses.insert(address).second)
        return;
    QZstuff::QZNlog(3, logSource, "the node at " + address + " uses another network password");
}

void QZnode::passwordMatches(const std::string& name)
{
    if (destinations && destinations->markOtherPassword(name, false))
        QZstuff::QZNlog(3, logSource, "\"" + name + "\" uses this network's password again");
}

} // namespace velloq
