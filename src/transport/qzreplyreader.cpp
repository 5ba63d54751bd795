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
    const std::string address = from.getAddress();
    const BlockFraming framing = crypter ? crypter->framing() : BlockFraming::earlier;
    const bool bound = framing != BlockFraming::earlier;
    // The build before the AES-256-GCM blocks opens none, and refuses them
    // as an earlier build refuses bound blocks, without a proof it cannot
    // make. Blocks bound to their receiver under the node's cipher are as
    // binding: the message goes again in them at once, nothing the person
    // showed is lowered, and the user hears nothing, since a stranger's
    // refusal costs pace alone.
    if (framing == BlockFraming::receiverGcm && !accepting && answer_ == QZwire::refusal::badCryptFormat) {
        logAt(3, "the node at " + from.getPrintableAddress() + " for \"" + destName
                     + "\" opens no blocks sealed with AES-256-GCM: the message goes again under the node's cipher");
        node.framings().noteRefusesGcm(destName);
        sendsAgain_ = true;
        result = sendResult::gcmRefusedText;
        return;
    }
    // An earlier build opens no bound block, and a stranger at the address
    // says the same: the refusal, proven or not, changes nothing of what the
    // person showed, and the person's presence is checked.
    if (bound && !accepting && answer_ == QZwire::refusal::badCryptFormat) {
        refusedBound_ = true;
        node.framings().refused(destName, address, BlockFramings::Refused::ourBoundBlocks);
    }
    std::optional<PersonProof> proof;
    if (!provesKey(accepting, address, proof)) {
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
        // The person's node opened bound blocks, and said so with the key.
        if (proof)
            node.framings().noteTakes(destName, framing, *proof);
        return;
    }
    logAt(5, "Bad reply from " + from.getPrintableAddress() + " : " + answer_);
    if (refusedBound_) {
        // The presence check that follows asks for the key's proof; a
        // person who never showed bound blocks is sent the earlier framing
        // once they prove the key in an answer to a ping.
        logAt(3, "the node at " + from.getPrintableAddress() + " for \"" + destName
                     + "\" opens no bound blocks: the message goes again once a proven answer shows its build");
        result = sendResult::earlierFramingText;
        return;
    }
    result = sendResult::refusedPrefix + answer_;
    // The person's word, with the key, that their node takes a higher
    // framing: the message goes again in it.
    const BlockFraming asked = answer_ == QZwire::refusal::unboundToReceiver ? BlockFraming::receiver
                               : answer_ == QZwire::refusal::earlierFraming  ? BlockFraming::connection
                                                                             : BlockFraming::earlier;
    if (proof && asked > framing) {
        logAt(3, "the node at " + from.getPrintableAddress() + " for \"" + destName
                     + "\" proves that it takes bound blocks, bound to their "
                     + (asked == BlockFraming::receiver ? "receiver" : "connection")
                     + ": the message goes again in them");
        node.framings().noteTakes(destName, asked, *proof);
        sendsAgain_ = true;
        return;
    }
    if (!proof)
        proof = ProofChecks::withoutPassword(node.networkCipher(), destName, address);
    node.presence().replyRefused(address, answer_, proof);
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
    // Once the person's replies proved the key, a reply without the proof
    // never counts, whatever an answer to a ping lacked since: a host
    // between the nodes can strip the line from it. A message that went
    // without a challenge gave them nothing to prove with.
    if (!challenge_.empty() && node.moves().needsReplyProof(destName))
        return false;
    // A person whose replies never carried the proof is taken at their
    // word, as a peer that gives none, or a node of an earlier build, must
    // be; never a server handed mail for others, unless its proven answer
    // from this address in this run showed a build that proves its pings
    // and not its replies.
    if (held_ != Held::alwaysCarrying)
        return true;
    if (accepted && !challenge_.empty() && node.moves().provesOnlyPings(destName, address)) {
        logAt(3, "the reply of " + address + " for \"" + destName
                     + "\" gives no proof of the network key and counts: a proven answer to a ping from there in"
                       " this run showed a build that proves its pings but not its replies");
        return true;
    }
    return false;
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
