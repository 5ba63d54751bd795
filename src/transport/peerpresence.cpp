#include "transport/peerpresence.h"

#include "destinations/destinationqueries.h"
#include "destinations/hellopacket.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/qzstuff.h"
#include "platform/ipv4address.h"
#include "platform/text.h"
#include "transport/proofchecks.h"
#include "transport/qzconnowner.h"
#include "transport/qznodeclient.h"
#include "transport/qzpingconn.h"
#include "transport/qzwire.h"

namespace velloq {
namespace {

const char* const logSource = "QZnode";

} // namespace

PeerPresence::PeerPresence(QZconnOwner& owner, QZnodeClient* ownerClient)
    : node(owner)
    , client(ownerClient)
{
}

void PeerPresence::recordAnswer(const helloPacket& packet, const std::string& address, const PersonProof& proof)
{
    if (!node.destinations())
        return;
    // First: a person marked for another password stays off-line.
    if (node.networkCipher().required)
        passwordMatches(packet.name, address, proof);
    node.destinations()->addTCPIP(packet, address, true, proof);
    node.destinations()->save();
}

std::optional<PersonProof> PeerPresence::proofOf(const std::string& name, const std::string& address,
                                                 const presenceProof::PingAnswer& answer)
{
    if (answer.proof)
        return answer.proof;
    if (auto trusted = ProofChecks::withoutPassword(node.networkCipher(), name, address))
        return trusted;
    return node.destinations() ? ProofChecks::vouchedAt(*node.destinations(), name, address) : std::nullopt;
}

void PeerPresence::pingAnswered(const helloPacket& packet, const std::string& address,
                                const presenceProof::PingAnswer& answer)
{
    // A node on its way out is not recorded as on-line.
    if (answer.leaving)
        return;
    AddressMoves& moves = node.moves();
    const auto evidence = answer.proven ? AddressMoves::Evidence::provenPingReply : AddressMoves::Evidence::pingReply;
    switch (moves.judge(packet.name, address, evidence)) {
    case AddressMoves::Verdict::notAMove:
        // Whoever holds a person's old address answers as them without the
        // key: for one who gives the proof, only the proof shows them there.
        if (!answer.proven && moves.needsProof(packet.name)) {
            QZstuff::QZNlog(node.log(), 5, logSource,
                            "the ping reply from " + address + " names \"" + packet.name
                                + "\" without the proof of the network key: it shows nobody on-line");
            return;
        }
        // Under the password only a proven answer, or the user's word for
        // the address, records anybody: a first record, the flags, the
        // on-line state.
        if (const auto proof = proofOf(packet.name, address, answer)) {
            recordAnswer(packet, address, *proof);
            if (answer.proven)
                moves.noteProof(packet.name, answer);
        } else {
            QZstuff::QZNlog(node.log(), 5, logSource,
                            "the ping reply from " + address + " names \"" + packet.name
                                + "\" without the proof of the network key: it records nobody");
        }
        return;
    case AddressMoves::Verdict::never:
        QZstuff::QZNlog(node.log(), 5, logSource,
                        "the ping reply from " + address + " names \"" + packet.name
                            + "\", known elsewhere: a reply without the proof of the key moves nobody");
        return;
    case AddressMoves::Verdict::checkFirst:
        moves.claim(packet.name, address, answer,
                    [this, packet, address, answer](AddressMoves::Outcome outcome, const std::string& inUseAt,
                                                    const std::optional<PersonProof>& proof) {
                        claimDecided(packet, address, answer, outcome, inUseAt, proof);
                    });
        return;
    }
}

void PeerPresence::claimDecided(const helloPacket& packet, const std::string& address,
                                const presenceProof::PingAnswer& answer, AddressMoves::Outcome outcome,
                                const std::string& inUseAt, const std::optional<PersonProof>& proof)
{
    const std::string answers = "\"" + packet.name + "\" answers at " + address;
    switch (outcome) {
    case AddressMoves::Outcome::moves:
        if (!proof)
            return;
        QZstuff::QZNlog(node.log(), 3, logSource, answers + " and moves there");
        recordAnswer(packet, address, *proof);
        if (answer.proven)
            node.moves().noteProof(packet.name, answer);
        return;
    case AddressMoves::Outcome::sameNode:
        QZstuff::QZNlog(node.log(), 5, logSource, answers + " and at " + inUseAt + " as one node: kept at " + inUseAt);
        return;
    case AddressMoves::Outcome::inUse:
        QZstuff::QZNlog(node.log(), 3, logSource, answers + " and at " + inUseAt + ": kept at " + inUseAt);
        return;
    case AddressMoves::Outcome::movesNobody: return;
    }
}

void PeerPresence::replyRefused(const std::string& address, const std::string& text,
                                const std::optional<PersonProof>& proof)
{
    if (const std::string inUseAt = AddressMoves::inUseAddress(text); !inUseAt.empty()) {
        // Its words reach the user: only a holder of the key may say it,
        // and only an address.
        if (!proof || !ipv4::parse(inUseAt)) {
            QZstuff::QZNlog(node.log(), 5, logSource,
                            "the node at " + address
                                + " says this node's name is in use, without the proof of the network key or"
                                  " an address: ignored");
            return;
        }
        QZstuff::QZNlog(node.log(), 3, logSource,
                        "the node at " + address + " refuses this node's name \"" + node.myname()
                            + "\": it is in use at " + inUseAt);
        if (client)
            client->QZnodeClientNameInUse(inUseAt);
    } else if (text == QZwire::refusal::badTestText) {
        otherPasswordAt(address);
    }
}

void PeerPresence::otherPasswordAt(const std::string& address)
{
    const auto people = node.destinations();
    if (!people)
        return;
    // Anybody can send a header under another password from an address,
    // or refuse this node's cipher there without the key: a person who
    // proved the key there is asked again before they turn grey.
    std::vector<std::string> proven;
    for (const std::string& name : namesAt(*people, address))
        if (node.moves().needsProof(name) && isAvailable(*people, name))
            proven.push_back(name);
    if (proven.empty()) {
        markOtherPasswordAt(address);
        return;
    }
    if (!passwordChecks.insert(address).second)
        return;
    const QZpingConnRef conn = node.ping(address);
    QZstuff::QZNlog(node.log(), 5, conn->logLabel() + " " + logSource,
                    "another network password at " + address + ", where \"" + proven.front()
                        + "\" proved this one: asking there");
    // Its events come later, from the event loop. A connection that could
    // not even start has ended.
    conn->setWhenEnded([this, address, proven](const presenceProof::PingAnswer& answer) {
        passwordCheckEnded(address, proven, answer);
    });
    if (!conn->live())
        passwordCheckEnded(address, proven, {});
}

void PeerPresence::passwordCheckEnded(const std::string& address, const std::vector<std::string>& proven,
                                      const presenceProof::PingAnswer& answer)
{
    if (passwordChecks.erase(address) == 0)
        return;
    for (const std::string& name : proven)
        if (answer.proof && answer.proof->showsAt(name, address)) {
            QZstuff::QZNlog(node.log(), 5, logSource,
                            "\"" + name + "\" at " + address
                                + " proves this network's password again: another password from there changes"
                                  " nothing");
            return;
        }
    markOtherPasswordAt(address);
}

void PeerPresence::markOtherPasswordAt(const std::string& address)
{
    const auto people = node.destinations();
    if (!people)
        return;
    // A node nobody is known at yet is said of its address once.
    if (people->markOtherPasswordAt(address) && namesAt(*people, address).empty())
        QZstuff::QZNlog(node.log(), 3, logSource, "the node at " + address + " uses another network password");
}

void PeerPresence::passwordMatches(const std::string& name, const std::string& address, const PersonProof& proof)
{
    if (const auto people = node.destinations(); people && people->passwordMatchesAt(name, address, proof))
        QZstuff::QZNlog(node.log(), 3, logSource, "\"" + name + "\" uses this network's password again");
}

void PeerPresence::checkPresence(const std::string& name)
{
    const auto people = node.destinations();
    if (!people || text::equalsIgnoringCase(name, node.myname()) || isCheckingPresence(name))
        return;
    const auto record = people->record(name);
    if (!record || !record->isAvailable())
        return;
    const std::string ip = record->TCPIPdest->ipAddr;
    presenceChecks[text::fold(name)] = ip;
    const QZpingConnRef conn = node.ping(ip);
    QZstuff::QZNlog(node.log(), 6, conn->logLabel() + " " + logSource,
                    "checking whether " + name + " is still at " + ip);
    // Its events come later, from the event loop: it knows whom it checks
    // before it can end. A connection that could not even start has ended.
    conn->setWhenEnded([this, name](const presenceProof::PingAnswer& answer) { presenceCheckEnded(name, answer); });
    if (!conn->live())
        presenceCheckEnded(name, {});
}

bool PeerPresence::isCheckingPresence(const std::string& name) const
{
    return presenceChecks.contains(text::fold(name));
}

void PeerPresence::presenceCheckEnded(const std::string& name, const presenceProof::PingAnswer& answer)
{
    const auto check = presenceChecks.find(text::fold(name));
    if (check == presenceChecks.end())
        return;
    const std::string pinged = check->second;
    presenceChecks.erase(check);
    const bool lookAfter = looking.erase(text::fold(name)) > 0;
    const auto people = node.destinations();
    // Still there: the same name with what would record them there.
    if (!answer.leaving && text::equalsIgnoringCase(answer.name, name)
        && (answer.proven || !node.moves().needsProof(name)) && proofOf(name, pinged, answer)) {
        QZstuff::QZNlog(node.log(), 6, logSource, name + " is still at " + pinged);
        if (answer.proven && node.moves().recordedAddress(name) == pinged)
            node.moves().noteProof(name, answer);
        // What was held for the person during the check goes now, not at
        // the next scan.
        if (people)
            people->statusClients().refresh(name);
        return;
    }
    if (!people)
        return;
    // The person may have moved meanwhile: news of the new address stands,
    // and what was held for them during the check goes there now.
    const auto record = people->record(name);
    if (!record || !record->TCPIPdest || record->TCPIPdest->ipAddr != pinged) {
        people->statusClients().refresh(name);
        return;
    }
    QZstuff::QZNlog(node.log(), 5, logSource,
                    name + (answer.leaving ? " is leaving " : " did not answer at ") + pinged + " and is off-line");
    people->setUnavailable(name);
    if (lookAfter && !answer.leaving)
        lookElsewhere(name);
}

bool PeerPresence::mayBeNews(const std::string& name) const
{
    // The own name comes back with the node's own announcements and
    // goodbyes, or from a node that took it: the own entry is startOver's to
    // keep.
    return node.destinations() && !text::equalsIgnoringCase(name, node.myname());
}

AnnouncementTaken PeerPresence::announced(Announcement source, const helloPacket& packet, const std::string& address)
{
    if (!mayBeNews(packet.name))
        return {};
    const auto people = node.destinations();
    // Where to look for the person should mail find nobody at the address
    // on record.
    heardAt(packet.name, address);
    // What an announcement may do, from either source. Its name and address
    // are whatever the sender wrote: a datagram's source address is forged
    // as easily as a DNS-SD record's. So an announcement of anybody not on
    // record at that address, a stranger on a LAN without a password too,
    // enters nobody and moves nobody: it sets off a ping, and whoever
    // answers there is recorded under the name they answer with, by the
    // rules of every ping's answer (the move rule; under the password, the
    // proof of the key over the ping's challenge). An honest newcomer is
    // entered one round trip later, by the answer to the ping that a hello
    // is answered with anyway, and as before with its own packet; a made-up
    // name, or an address that nobody answers at, never shows on-line, and
    // a flood of them costs at most maxNewcomerPingsPerMinute pings a
    // minute. Without a password the one thing an announcement does at once
    // is what the trusted LAN already allows a known person's own address:
    // they are on-line there again, with the packet's flags and version;
    // a hello still asks for the ping that tells its sender of this node.
    // Under the password an announcement writes nothing.
    const std::string recorded = node.moves().recordedAddress(packet.name);
    const bool atRecordedAddress = !recorded.empty() && recorded == address;
    AnnouncementTaken taken{true, {}, !recorded.empty() && !atRecordedAddress};
    if (atRecordedAddress && !people->otherPasswordMarks().usesOtherPassword(packet.name)) {
        if (const auto trusted = ProofChecks::withoutPassword(node.networkCipher(), packet.name, address)) {
            people->addTCPIP(packet, address, true, *trusted);
            people->save();
            if (source != Announcement::udpHello)
                return taken;
        }
    } else if (!atRecordedAddress && !mayPingNewcomer(address)) {
        return taken;
    }
    taken.ping = node.ping(address)->logLabel();
    return taken;
}

LeavingTaken PeerPresence::left(Leaving source, const std::string& name, const std::string& address)
{
    if (!mayBeNews(name))
        return LeavingTaken::notNews;
    // What word of a person leaving may do, from any source. It never enters
    // anybody, and counts only for a person on record at the address it came
    // from: anyone can write any name into a "bye", and a datagram's source
    // address is forged as easily. A withdrawn DNS-SD service names nobody's
    // address, anybody can withdraw a service of any name, and a person who
    // turned DNS-SD off is still there. So only a "bye" over TCP from the
    // address on record, whose connection shows where it came from, turns
    // the person off-line at once, and only where nothing proves more: on a
    // LAN without a password, or for a person who never proved the key.
    // Every other word, and under the password a "bye" of a person who
    // proved the key (a recorded one opens as well as a fresh one), sets off
    // a ping to the address on record (checkPresence): the person turns
    // off-line only when nobody answers there as them, or their node answers
    // that it is leaving.
    const std::string recorded = node.moves().recordedAddress(name);
    if (recorded.empty() || (source != Leaving::dnsSdWithdrawal && recorded != address))
        return LeavingTaken::notOnRecordThere;
    if (source == Leaving::tcpBye && !node.moves().needsProof(name)) {
        node.destinations()->setUnavailable(name);
        return LeavingTaken::offLine;
    }
    checkPresence(name);
    return LeavingTaken::checked;
}

bool PeerPresence::mayPingNewcomer(const std::string& address)
{
    const bool refusedBefore = newcomerPings.refusing();
    if (newcomerPings.take())
        return true;
    // The first refusal of a run alone: the run itself would fill the log.
    if (!refusedBefore)
        QZstuff::QZNlog(node.log(), 3, logSource,
                        std::to_string(maxNewcomerPingsPerMinute)
                            + " addresses not on record were pinged within the last minute; " + address
                            + " and the next ones are not");
    return false;
}

void PeerPresence::startOver(const std::string& localIP)
{
    const auto people = node.destinations();
    if (!people)
        return;
    people->reset();
    const std::string ownAddress = localIP.empty() ? "127.0.0.1" : localIP;
    people->addTCPIP(node.myname(), ownAddress, true, QZstuff::QZNplatform, node.version(), node.myFlags(), true,
                     ProofChecks::ownRecord(node, ownAddress));
}

void PeerPresence::heardAt(const std::string& name, const std::string& address)
{
    const auto people = node.destinations();
    if (!people || !defined(*people, name) || text::equalsIgnoringCase(name, node.myname()))
        return;
    const std::string key = text::fold(name);
    if (heard.size() >= maxHeard && !heard.contains(key))
        heard.clear();
    heard[key] = address;
}

void PeerPresence::lookFor(const std::string& name)
{
    const auto people = node.destinations();
    if (!people || !defined(*people, name) || text::equalsIgnoringCase(name, node.myname()))
        return;
    checkPresence(name);
    // Names on record alone: the set stays as small as the people list.
    if (isCheckingPresence(name))
        looking.insert(text::fold(name));
    else if (!isAvailable(*people, name))
        lookElsewhere(name);
}

void PeerPresence::lookElsewhere(const std::string& name)
{
    QZstuff::QZNlog(node.log(), 5, logSource, "looking for \"" + name + "\" elsewhere");
    const auto hint = heard.find(text::fold(name));
    if (hint != heard.end() && hint->second != node.moves().recordedAddress(name)) {
        const QZpingConnRef conn = node.ping(hint->second);
        QZstuff::QZNlog(node.log(), 5, conn->logLabel() + " " + logSource,
                        "pinging " + hint->second + ", where \"" + name + "\" was last announced");
    }
    if (seeker)
        seeker->seek(name);
}

} // namespace velloq
