#include "transport/qzreplyreader.h"

#include "foundation/qzstuff.h"
#include "messages/inputerror.h"
#include "platform/exceptions.h"
#include "transport/addressmoves.h"
#include "transport/peernews.h"
#include "transport/presenceproof.h"
#include "transport/proofchecks.h"
#include "transport/qzconnowner.h"
#include "transport/qzwire.h"
#include "transport/sendresults.h"

namespace velloq {

QZreplyReader::QZreplyReader(QZconnOwner& ownNode, std::string source, std::string destination,
                             const QZencryption* cipher, std::string challenge, Held held)
    : node(ownNode)
    , logSource(std::move(source))
    , destName(std::move(destination))
    , crypter(cipher)
    , challenge_(std::move(challenge))
    , held_(held)
{
}

QZreplyReader::State QZreplyReader::take(endpoint& from)
{
    const std::string data = from.ReadAll();
    const std::string address = from.getPrintableAddress();
    logAt(6, "reply from " + address + " : " + data);
    reply += data;
    const QZwire::Reply read = QZwire::readReply(reply);
    switch (read.state) {
    case QZwire::Reply::State::Incomplete: return State::Incomplete;
    case QZwire::Reply::State::TooLong:
        // No node answers at such length: this is not a reply.
        logAt(5, "Bad reply from " + address + " : no end after " + std::to_string(reply.size()) + " bytes");
        unreadable_ = true;
        return State::Unreadable;
    case QZwire::Reply::State::Accepted: state = State::Accepted; break;
    case QZwire::Reply::State::Refused: state = State::Refused; break;
    }
    answer_ = read.text;
    return state;
}

void QZreplyReader::readResult(endpoint& from, std::string& result)
{
    const bool accepting = state == State::Accepted;
    std::optional<PersonProof> proof;
    if (!provesKey(accepting, from.getAddress(), proof)) {
        // Whoever answers at the address without the key has neither the
        // message nor a say in its refusal.
        logAt(3, "the reply of " + from.getPrintableAddress() + " for \"" + destName
                     + "\" gives no proof of the network key");
        unproven_ = true;
        result = sendResult::unprovenReplyText;
        return;
    }
    if (accepting) {
        accepted_ = true;
        return;
    }
    logAt(5, "Bad reply from " + from.getPrintableAddress() + " : " + answer_);
    // An earlier build opens no bound block: its node takes the earlier
    // framing from now on, and the message goes again in it. The refusal
    // says nothing else of the peer.
    if (crypter && !crypter->connectionValue().empty() && answer_ == QZwire::refusal::badCryptFormat) {
        logAt(3, "the node at " + from.getPrintableAddress() + " for \"" + destName
                     + "\" opens no bound blocks: it gets an earlier build's framing");
        node.framings().noteTakesEarlierOnly(destName);
        result = sendResult::earlierFramingText;
        return;
    }
    result = sendResult::refusedPrefix + answer_;
    if (!proof)
        proof = ProofChecks::withoutPassword(node.networkCipher(), destName, from.getAddress());
    node.presence().replyRefused(from.getAddress(), answer_, proof);
}

bool QZreplyReader::provesKey(bool accepted, const std::string& address, std::optional<PersonProof>& proof) const
{
    if (!crypter || (held_ == Held::pingRefusalOnly && accepted))
        return true;
    proof = presenceProof::replyProof(reply, *crypter, challenge_, address, accepted, destName);
    if (held_ == Held::pingRefusalOnly)
        return true;
    if (proof) {
        node.moves().noteReplyProof(destName, *proof);
        return true;
    }
    // A node of an earlier build proves its pings and not its replies: its
    // proven answer from this address in this run lets its plain "+" count.
    if (accepted && !challenge_.empty() && node.moves().provesOnlyPings(destName, address)) {
        logAt(3, "the reply of " + address + " for \"" + destName
                     + "\" gives no proof of the network key and counts: a proven answer to a ping from there in"
                       " this run showed a build that proves its pings but not its replies");
        return true;
    }
    // A person whose replies never carried the proof is taken at their
    // word, as a peer that gives none, or a node of an earlier build, must be;
    // never a server handed mail for others. So is one whose first proof came
    // while the message was on its way without a challenge: it gave them
    // nothing to prove with.
    return held_ != Held::alwaysCarrying && (challenge_.empty() || !node.moves().needsReplyProof(destName));
}

void QZreplyReader::failed(const RuntimeException& e)
{
    // The reply came from outside: its failure ends this connection only.
    logInputError(node.log(), e, logSource + ":endpointDataAvailable", "cannot take the reply of " + destName);
    unreadable_ = true;
}

void QZreplyReader::logAt(std::int32_t level, const std::string& text) const
{
    QZstuff::QZNlog(node.log(), level, logSource, text);
}

} // namespace velloq
