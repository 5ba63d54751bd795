#include "transport/addressmoves.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "platform/text.h"
#include "transport/proofchecks.h"
#include "transport/qzconnowner.h"

#include <cmath>
#include <string_view>
#include <utility>

namespace velloq {
namespace {

const char* const logSource = "AddressMoves";
constexpr std::string_view inUsePrefix = "that name is in use at ";

// Names are many only while a stranger makes them up: the messages taken at
// the newest dates of a few thousand people are told apart, and the table
// starts again beyond that.
constexpr std::size_t maxDatedNames = 4096;
// The messages of one person within one second that are told apart.
constexpr std::size_t maxTakenAtOneDate = 64;

bool isAhead(double date)
{
    return !(date <= std::floor(Clock::current().now()) + AddressMoves::maxSecondsAhead);
}

} // namespace

AddressMoves::AddressMoves(QZconnOwner& node, AddressPings& pings)
    : node_(node)
    , pings_(pings)
{
}

AddressMoves::~AddressMoves()
{
    close();
}

std::string AddressMoves::recordedAddress(const std::string& name) const
{
    if (!node_.destinations())
        return {};
    const auto record = node_.destinations()->record(name);
    return record && record->TCPIPdest ? record->TCPIPdest->ipAddr : std::string();
}

bool AddressMoves::needsProof(const std::string& name) const
{
    return node_.networkCipher().required && node_.destinations()
           && node_.destinations()->moveRecords().answersChallenges(name);
}

bool AddressMoves::needsReplyProof(const std::string& name) const
{
    // Either mark asks for it: whoever has proven a reply once can again,
    // whether or not they ever answered this node's ping.
    return node_.networkCipher().required && node_.destinations()
           && node_.destinations()->moveRecords().provesReplies(name);
}

void AddressMoves::noteProof(const std::string& name, const Answer& answer)
{
    // A proven answer without the reply's line, or without "blocks bound",
    // lowers nothing: a host between the nodes can strip either.
    if (!node_.destinations() || !answer.proof)
        return;
    node_.destinations()->noteChallengeAnswered(
        name, {answer.givesReplyProof, answer.bindsBlocks, answer.bindsToReceiver, answer.sealsWithGcm}, *answer.proof);
    const std::string key = text::fold(name);
    if (answer.givesReplyProof || !answer.proof->speaksAs(name)) {
        pingsOnly_.erase(key);
        return;
    }
    if (pingsOnly_.size() >= maxDatedNames && !pingsOnly_.contains(key))
        pingsOnly_.clear();
    pingsOnly_[key] = answer.proof->address();
}

bool AddressMoves::provesOnlyPings(const std::string& name, const std::string& address) const
{
    const auto known = pingsOnly_.find(text::fold(name));
    return node_.networkCipher().required && known != pingsOnly_.end() && !address.empty() && known->second == address;
}

void AddressMoves::noteReplyProof(const std::string& name, const PersonProof& proof)
{
    if (node_.destinations())
        node_.destinations()->noteReplyProven(name, proof);
}

AddressMoves::Verdict AddressMoves::judge(const std::string& name, const std::string& address, Evidence evidence) const
{
    const std::string recorded = recordedAddress(name);
    if (recorded.empty() || recorded == address)
        return Verdict::notAMove;
    // The own entry is the node's to keep.
    if (text::equalsIgnoringCase(name, node_.myname()))
        return Verdict::never;
    switch (evidence) {
    case Evidence::datagram: return Verdict::never;
    case Evidence::pingReply:
    case Evidence::plainMessage: return node_.networkCipher().required ? Verdict::never : Verdict::checkFirst;
    case Evidence::provenPingReply:
    case Evidence::encipheredMessage: return Verdict::checkFirst;
    }
    return Verdict::never;
}

bool AddressMoves::answersAs(const Answer& answer, const std::string& name, bool proof)
{
    return !answer.leaving && text::equalsIgnoringCase(answer.name, name) && (answer.proven || !proof);
}

void AddressMoves::claim(const std::string& name, const std::string& address, std::optional<Answer> claimant,
                         ClaimDone done)
{
    const std::string recorded = recordedAddress(name);
    const bool keyed = node_.networkCipher().required;
    if (recorded.empty()) {
        if (!keyed) {
            done(Outcome::moves, {}, ProofChecks::withoutPassword(node_.networkCipher(), name, address));
            return;
        }
        // Nobody to ask but the claimant: only the key shows them there.
        const auto decide = [this, name, done](const Answer& fresh) {
            const bool proven = !closed_ && answersAs(fresh, name, true) && fresh.proof;
            done(proven ? Outcome::moves : Outcome::movesNobody, {}, proven ? fresh.proof : std::nullopt);
            // Once the record is made, which the mark goes with.
            if (proven)
                noteProof(name, fresh);
        };
        if (claimant && claimant->proof) {
            decide(*claimant);
            return;
        }
        QZstuff::QZNlog(node_.log(), 5, logSource,
                        "\"" + name + "\" speaks from " + address + ", with no address on record; asking there");
        askClaimant(name, address, decide);
        return;
    }
    const bool proof = needsProof(name);
    QZstuff::QZNlog(node_.log(), 5, logSource,
                    "\"" + name + "\" speaks from " + address + "; asking " + recorded + " first");
    // The person's mail waits until the address on record answers as them
    // (sent there before, it might wait out a connection to an address they
    // left), or else until the claim is decided, to wherever it leaves them;
    // within the bound of holdsMailFor.
    OpenClaims& open = openClaims_[text::fold(name)];
    ++open.count;
    ++open.holding;
    if (!open.holdEnds && !open.holdSpent) {
        open.holdEnds = std::make_unique<Timer>(betaStuff::atEdge("AddressMoves.holdEnds", [this, name] {
            const auto held = openClaims_.find(text::fold(name));
            if (held == openClaims_.end())
                return;
            held->second.holdSpent = true;
            if (std::exchange(held->second.mailWaits, false))
                mailMayGo(name);
        }));
        open.holdEnds->setPeriod(holdMilliseconds);
        open.holdEnds->setMode(Timer::Single);
    }
    // Whether this claim still holds the mail.
    const auto holding = std::make_shared<bool>(true);
    ClaimDone decided = [this, name, holding, done = std::move(done)](Outcome outcome, const std::string& inUseAt,
                                                                      const std::optional<PersonProof>& shows) {
        const bool released = std::exchange(*holding, false) && releaseMail(name);
        const bool mailWaited = closeClaim(name);
        done(outcome, inUseAt, shows);
        if (released || mailWaited)
            mailMayGo(name);
    };
    // Without room to ask, the address on record counts as answering.
    Answer asRecorded;
    asRecorded.name = name;
    asRecorded.proven = true;
    ask(recorded, asRecorded,
        [this, name, address, recorded, proof, keyed, holding, claimant = std::move(claimant),
         done = std::move(decided)](const Answer& old) {
            // The node goes: nobody moves on its way out.
            if (closed_) {
                done(Outcome::inUse, recorded, std::nullopt);
                return;
            }
            const bool oldAnswers = answersAs(old, name, proof);
            QZstuff::QZNlog(node_.log(), 5, logSource,
                            recorded + (oldAnswers ? " still answers as \"" : " no longer answers as \"") + name
                                + "\"");
            // The person is there: their mail goes there meanwhile, whatever
            // the claimant answers.
            if (oldAnswers && std::exchange(*holding, false) && releaseMail(name))
                mailMayGo(name);
            // Without the password the claim wins once the address on
            // record is silent; under it, only the claimant's proof moves
            // anybody, the first proof of one who never gave it too, and one
            // the user put at the address on record: the user's word stands
            // for that address, and a message opened with the key may be
            // anybody's recording.
            if (!oldAnswers && !keyed) {
                done(Outcome::moves, {}, ProofChecks::withoutPassword(node_.networkCipher(), name, address));
                return;
            }
            // Under the key, the address on record holds the name against a
            // claimant who proves the key only with the proof itself, and a
            // run's token tells one node only beside the proof: a stranger
            // may have read it off another answer.
            const bool oldProven = oldAnswers && old.proven;
            const auto decide = [this, name, recorded, proof, keyed, old, oldAnswers, oldProven,
                                 done](const Answer& fresh) {
                const bool claimantProven = answersAs(fresh, name, true) && fresh.proof;
                if (closed_ || (oldAnswers && (oldProven || !keyed || !claimantProven))) {
                    const bool same = answersAs(fresh, name, proof || keyed) && !old.instance.empty()
                                      && fresh.instance == old.instance && (oldProven || !keyed);
                    done(same ? Outcome::sameNode : Outcome::inUse, recorded, std::nullopt);
                    return;
                }
                if (claimantProven)
                    noteProof(name, fresh);
                done(claimantProven ? Outcome::moves : Outcome::movesNobody, {},
                     claimantProven ? fresh.proof : std::nullopt);
            };
            if (claimant) {
                decide(*claimant);
                return;
            }
            askClaimant(name, address, decide);
        });
}

void AddressMoves::askClaimant(const std::string& name, const std::string& address, AskDone done)
{
    const std::string key = text::fold(name);
    if (int& asked = claimantChecks_[key]; asked < maxClaimantChecksPerPerson) {
        ++asked;
    } else {
        done(Answer{});
        return;
    }
    // The count is the person's before done decides anything.
    ask(address, Answer{}, [this, key, done = std::move(done)](const Answer& answer) {
        if (const auto asked = claimantChecks_.find(key); asked != claimantChecks_.end() && --asked->second <= 0)
            claimantChecks_.erase(asked);
        done(answer);
    });
}

bool AddressMoves::holdsMailFor(const std::string& name)
{
    const auto open = openClaims_.find(text::fold(name));
    if (open == openClaims_.end() || open->second.holding == 0 || open->second.holdSpent)
        return false;
    open->second.mailWaits = true;
    return true;
}

bool AddressMoves::releaseMail(const std::string& name)
{
    const auto open = openClaims_.find(text::fold(name));
    if (open == openClaims_.end() || --open->second.holding > 0)
        return false;
    return std::exchange(open->second.mailWaits, false);
}

bool AddressMoves::closeClaim(const std::string& name)
{
    const auto open = openClaims_.find(text::fold(name));
    if (open == openClaims_.end() || --open->second.count > 0)
        return false;
    const bool mailWaited = open->second.mailWaits;
    openClaims_.erase(open);
    return mailWaited;
}

void AddressMoves::mailMayGo(const std::string& name)
{
    if (const auto people = node_.destinations(); people && !closed_)
        people->statusClients().refresh(name);
}

void AddressMoves::ask(const std::string& address, const Answer& whenFull, AskDone done)
{
    const std::int64_t now = Clock::current().milliseconds();
    if (const auto kept = kept_.find(address); kept != kept_.end()) {
        // Kept while whoever answered there has not gone off-line meanwhile
        // (a "bye", a failed send).
        const std::string& name = kept->second.answer.name;
        if (now - kept->second.at < answerKeptMilliseconds && node_.destinations() && recordedAddress(name) == address
            && isAvailable(*node_.destinations(), name)) {
            done(kept->second.answer);
            return;
        }
        kept_.erase(kept);
    }
    if (const auto under = asks_.find(address); under != asks_.end()) {
        if (under->second.waiting.size() >= maxWaitingClaims)
            done(whenFull);
        else
            under->second.waiting.push_back(std::move(done));
        return;
    }
    if (asks_.size() >= maxChecks || closed_) {
        done(whenFull);
        return;
    }
    Ask& asking = asks_[address];
    asking.waiting.push_back(std::move(done));
    // Its events come later, from the event loop.
    asking.ping = pings_.pingForProof(address, [this, address](const Answer& answer) { askEnded(address, answer); });
    asking.deadline = std::make_unique<Timer>(betaStuff::atEdge("AddressMoves.deadline", [this, address] {
        if (const auto under = asks_.find(address); under != asks_.end() && under->second.ping)
            under->second.ping->abort();
        askEnded(address, {});
    }));
    asking.deadline->setPeriod(checkMilliseconds);
    asking.deadline->setMode(Timer::Single);
}

void AddressMoves::askEnded(const std::string& address, const Answer& answer)
{
    const auto under = asks_.find(address);
    if (under == asks_.end())
        return;
    Ask asking = std::move(under->second);
    asks_.erase(under);
    if (asking.ping)
        asking.ping->forget();
    if (!answer.name.empty()) {
        if (kept_.size() >= maxDatedNames && !kept_.contains(address))
            kept_.clear();
        kept_[address] = Kept{answer, Clock::current().milliseconds()};
    }
    for (const AskDone& done : asking.waiting)
        done(answer);
}

bool AddressMoves::isNewest(const std::string& name, double date, const std::string& what) const
{
    const std::string key = text::fold(name);
    const bool ahead = isAhead(date);
    const auto& table = ahead ? ahead_ : present_;
    const auto known = table.find(key);
    double newest = known == table.end() ? 0 : known->second.date;
    // The newest date of earlier runs.
    if (!ahead && node_.destinations())
        newest = std::max(newest, node_.destinations()->moveRecords().newestDate(name));
    if (date != newest)
        return date > newest;
    return known != table.end() && known->second.date == date && !known->second.taken.contains(what);
}

void AddressMoves::noteTaken(const std::string& name, double date, const std::string& what, const PersonProof& proof)
{
    if (!proof.speaksAs(name))
        return;
    const std::string key = text::fold(name);
    const bool ahead = isAhead(date);
    auto& table = ahead ? ahead_ : present_;
    if (table.size() >= maxDatedNames && !table.contains(key))
        table.clear();
    Newest& newest = table[key];
    if (date < newest.date)
        return;
    if (date > newest.date || newest.taken.size() >= maxTakenAtOneDate) {
        newest.date = date;
        newest.taken.clear();
    }
    newest.taken.insert(what);
    if (!ahead && node_.destinations())
        node_.destinations()->noteMessageTaken(name, date, proof);
}

std::string AddressMoves::inUseRefusal(const std::string& address)
{
    return std::string(inUsePrefix) + address;
}

std::string AddressMoves::inUseAddress(const std::string& refusal)
{
    return refusal.starts_with(inUsePrefix) ? refusal.substr(inUsePrefix.size()) : std::string();
}

void AddressMoves::close()
{
    closed_ = true;
    while (!asks_.empty()) {
        Ask asking = std::move(asks_.begin()->second);
        asks_.erase(asks_.begin());
        if (asking.ping) {
            asking.ping->forget();
            asking.ping->abort();
        }
        for (const AskDone& done : asking.waiting)
            done({});
    }
}

} // namespace velloq
