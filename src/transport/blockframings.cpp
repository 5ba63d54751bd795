/*
 * Picks the framing for messages to a person and the lowest one accepted from them, from two
 * sources: the move records of the destination list, and two tables of this run keyed by folded
 * name. The note methods feed these sources as proofs and refusals come in, and takes and sends
 * read them. The list is fetched at each call and may be absent; the run's tables then decide
 * alone.
 */
#include "transport/blockframings.h"

#include "destinations/moverecords.h"
#include "destinations/qzdestinationlist.h"
#include "destinations/qznodepeople.h"
#include "platform/text.h"

#include <algorithm>

namespace velloq {

BlockFramings::BlockFramings(const QZnodePeople& node)
    : people(node)
{
}

namespace {

QZdestinationList::BoundTo boundTo(BlockFraming framing)
{
    // Both callers drop earlier before they get here, so connection stands for itself alone.
    switch (framing) {
    case BlockFraming::receiverGcm: return QZdestinationList::BoundTo::receiverGcm;
    case BlockFraming::receiver: return QZdestinationList::BoundTo::receiver;
    case BlockFraming::connection:
    case BlockFraming::earlier: break;
    }
    return QZdestinationList::BoundTo::connection;
}

} // namespace

BlockFraming BlockFramings::takes(const std::string& name) const
{
    // Blocks bound to their receiver, under the cipher this run leaves them.
    const BlockFraming toReceiver =
        refusedGcm.contains(text::fold(name)) ? BlockFraming::receiver : BlockFraming::receiverGcm;
    const auto list = people.destinations();
    if (!list)
        return toReceiver;
    const MoveRecords& records = list->moveRecords();
    // The run's refusal outranks the record: a name recorded as taking AES-256-GCM that refused it
    // in this run still gets receiver.
    if (!records.answersChallenges(name) || records.takesGcm(name))
        return toReceiver;
    if (records.takesReceiverBound(name))
        return BlockFraming::receiver;
    return records.takesBound(name) ? BlockFraming::connection : BlockFraming::earlier;
}

void BlockFramings::noteRefusesGcm(const std::string& name)
{
    // A full table starts again, rather than leave a new name to AES-256-GCM
    // blocks that its node refuses at every try: the names it held cost one
    // refused connection each, once more.
    if (refusedGcm.size() >= maxNames)
        refusedGcm.clear();
    // A name already held also empties a full table, and is then its one entry.
    refusedGcm.insert(text::fold(name));
}

void BlockFramings::noteTakes(const std::string& name, BlockFraming framing, const PersonProof& proof)
{
    if (framing == BlockFraming::receiverGcm && proof.speaksAs(name))
        refusedGcm.erase(text::fold(name));
    if (const auto list = people.destinations(); list && framing != BlockFraming::earlier)
        list->noteTakesBound(name, boundTo(framing), proof);
}

void BlockFramings::noteSends(const std::string& name, BlockFraming framing, const PersonProof& proof)
{
    if (framing == BlockFraming::earlier)
        return;
    if (framing == BlockFraming::receiverGcm && proof.speaksAs(name))
        refusedGcm.erase(text::fold(name));
    if (const auto list = people.destinations(); list && list->record(name)) {
        list->noteSendsBound(name, boundTo(framing), proof);
        return;
    }
    // This table keeps no proof beside the mark, so the proof has to speak for the name before
    // anything is written.
    if (!proof.speaksAs(name))
        return;
    // Blocks bound to their receiver are as binding under either cipher:
    // what came refuses the lower framings, never the other cipher.
    const BlockFraming refusesBelow = std::min(framing, BlockFraming::receiver);
    const std::string key = text::fold(name);
    // Marks only rise: connection, then receiverGcm, gives receiver, and a later connection leaves
    // it there. A full table still raises the names it holds but takes no new one, since emptying
    // it would forget their bounds.
    if (const auto known = sendingBound.find(key); known != sendingBound.end())
        known->second = std::max(known->second, refusesBelow);
    else if (sendingBound.size() < maxNames)
        sendingBound.emplace(key, refusesBelow);
}

BlockFraming BlockFramings::sends(const std::string& name) const
{
    BlockFraming sent = BlockFraming::earlier;
    if (const auto known = sendingBound.find(text::fold(name)); known != sendingBound.end())
        sent = known->second;
    if (const auto list = people.destinations()) {
        const MoveRecords& records = list->moveRecords();
        if (records.sendsReceiverBound(name))
            return BlockFraming::receiver;
        // The run may have noted receiver before the person had a record; a record of connection
        // does not lower it.
        if (records.sendsBound(name))
            sent = std::max(sent, BlockFraming::connection);
    }
    return sent;
}

void BlockFramings::refused(const std::string& name, const std::string& address, Refused what) const
{
    // Calling an empty std::function would throw, so without a hearer the refusal passes silently.
    if (whenRefused)
        whenRefused(name, address, what);
}

} // namespace velloq
