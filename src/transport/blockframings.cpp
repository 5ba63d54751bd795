#include "transport/blockframings.h"

#include "destinations/moverecords.h"
#include "destinations/qzdestinationlist.h"
#include "destinations/qznodepeople.h"
#include "platform/text.h"

namespace velloq {

BlockFramings::BlockFramings(const QZnodePeople& node)
    : people(node)
{
}

bool BlockFramings::takesBound(const std::string& name) const
{
    const auto list = people.destinations();
    if (!list)
        return true;
    const MoveRecords& records = list->moveRecords();
    return records.takesBound(name) || !records.answersChallenges(name);
}

void BlockFramings::noteTakesBound(const std::string& name, const PersonProof& proof)
{
    if (const auto list = people.destinations())
        list->noteTakesBound(name, proof);
}

void BlockFramings::noteSendsBound(const std::string& name, const PersonProof& proof)
{
    if (const auto list = people.destinations(); list && list->record(name)) {
        list->noteSendsBound(name, proof);
        return;
    }
    if (sendingBound.size() < maxNames && proof.speaksAs(name))
        sendingBound.insert(text::fold(name));
}

bool BlockFramings::sendsBound(const std::string& name) const
{
    if (sendingBound.contains(text::fold(name)))
        return true;
    const auto list = people.destinations();
    return list && list->moveRecords().sendsBound(name);
}

void BlockFramings::refused(const std::string& name, const std::string& address, Refused what) const
{
    if (whenRefused)
        whenRefused(name, address, what);
}

} // namespace velloq
