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

namespace {

// Whether proof is the person's own word that the key proves: their answer
// to a ping, a reply of theirs or a message of theirs that the key opened.
bool provesThePerson(const PersonProof& proof, const std::string& name)
{
    const PersonProof::Kind kind = proof.kind();
    return (kind == PersonProof::Kind::pingAnswer || kind == PersonProof::Kind::reply
            || kind == PersonProof::Kind::openedMessage)
           && proof.speaksAs(name);
}

} // namespace

void QZdestinationList::noteChallengeAnswered(const std::string& name, const BuildShown& shown,
                                              const PersonProof& proof)
{
    if (isOwnName(name) || !table.defined(name) || proof.kind() != PersonProof::Kind::pingAnswer
        || !proof.speaksAs(name))
        return;
    moves->noteAnswersChallenges(name);
    moves->noteHeard(name, Clock::current().now());
    // An answer without a line says nothing: a host between the nodes can
    // strip any line, and a colleague who went back is told apart only by
    // the user.
    if (shown.provesReplies)
        moves->noteProvesReplies(name);
    if (shown.takesBound)
        moves->noteTakesBound(name);
    if (shown.takesReceiverBound)
        moves->noteTakesReceiverBound(name);
    // Either way: an answer without the line comes from a node that went
    // back a build, or one whose line a host stripped, which costs pace
    // alone.
    moves->noteTakesGcm(name, shown.takesGcm);
}

void QZdestinationList::noteReplyProven(const std::string& name, const PersonProof& proof)
{
    const bool proves = proof.kind() == PersonProof::Kind::reply || proof.kind() == PersonProof::Kind::pingAnswer;
    if (!isOwnName(name) && table.defined(name) && proves && proof.speaksAs(name))
        moves->noteProvesReplies(name);
}

void QZdestinationList::noteTakesBound(const std::string& name, BoundTo to, const PersonProof& proof)
{
    if (isOwnName(name) || !table.defined(name) || !provesThePerson(proof, name))
        return;
    // A node that takes blocks bound to their receiver takes those bound to
    // their connection alone too.
    moves->noteTakesBound(name);
    if (to != BoundTo::connection)
        moves->noteTakesReceiverBound(name);
    if (to == BoundTo::receiverGcm)
        moves->noteTakesGcm(name, true);
}

void QZdestinationList::noteSendsBound(const std::string& name, BoundTo to, const PersonProof& proof)
{
    if (isOwnName(name) || !table.defined(name) || proof.kind() != PersonProof::Kind::openedMessage
        || !proof.speaksAs(name))
        return;
    // The node that sent them takes them too.
    moves->noteSendsBound(name);
    if (to != BoundTo::connection)
        moves->noteSendsReceiverBound(name);
    noteTakesBound(name, to, proof);
}

} // namespace velloq
