// What the rule of moves keeps of each person, written through the people
// list: a write takes the person's proof.
#include "destinations/qzdestinationlist.h"

#include "destinations/moverecords.h"
#include "messages/personproof.h"
#include "platform/clock.h"

namespace velloq {

void QZdestinationList::noteMessageTaken(const std::string& name, double date, const PersonProof& proof)
{
    if (table.defined(name) && proof.speaksAs(name))
        moves->noteDate(name, date);
}

void QZdestinationList::noteChallengeAnswered(const std::string& name, bool givesReplyProof, const PersonProof& proof)
{
    if (isOwnName(name) || !table.defined(name) || proof.kind() != PersonProof::Kind::pingAnswer
        || !proof.speaksAs(name))
        return;
    moves->noteAnswersChallenges(name);
    moves->noteHeard(name, Clock::current().now());
    if (givesReplyProof)
        moves->noteProvesReplies(name);
    else
        moves->noteGivesNoReplyProof(name);
}

void QZdestinationList::noteReplyProven(const std::string& name, const PersonProof& proof)
{
    const bool proves = proof.kind() == PersonProof::Kind::reply || proof.kind() == PersonProof::Kind::pingAnswer;
    if (!isOwnName(name) && table.defined(name) && proves && proof.speaksAs(name))
        moves->noteProvesReplies(name);
}

} // namespace velloq
