// What the rule of moves keeps of each person, read and written through the
// people list: a write takes the person's proof.
#include "destinations/qzdestinationlist.h"

#include "destinations/moverecords.h"
#include "messages/personproof.h"
#include "platform/clock.h"

namespace velloq {

double QZdestinationList::newestMessageDate(const std::string& name) const
{
    return moveRecords->newestDate(name);
}

bool QZdestinationList::answersChallenges(const std::string& name) const
{
    return moveRecords->answersChallenges(name);
}

bool QZdestinationList::provesReplies(const std::string& name) const
{
    return moveRecords->provesReplies(name);
}

void QZdestinationList::noteMessageTaken(const std::string& name, double date, const PersonProof& proof)
{
    if (defined(name) && proof.speaksAs(name))
        moveRecords->noteDate(name, date);
}

void QZdestinationList::noteChallengeAnswered(const std::string& name, bool givesReplyProof, const PersonProof& proof)
{
    if (isOwnName(name) || !defined(name) || proof.kind() != PersonProof::Kind::pingAnswer || !proof.speaksAs(name))
        return;
    moveRecords->noteAnswersChallenges(name);
    moveRecords->noteHeard(name, Clock::current().now());
    if (givesReplyProof)
        moveRecords->noteProvesReplies(name);
    else
        moveRecords->noteGivesNoReplyProof(name);
}

void QZdestinationList::noteReplyProven(const std::string& name, const PersonProof& proof)
{
    const bool proves = proof.kind() == PersonProof::Kind::reply || proof.kind() == PersonProof::Kind::pingAnswer;
    if (!isOwnName(name) && defined(name) && proves && proof.speaksAs(name))
        moveRecords->noteProvesReplies(name);
}

} // namespace velloq
