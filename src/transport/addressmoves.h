#pragma once
// When a known person's record moves to a new address. Mail follows the
// record, and anyone on the network can write any name into a datagram, a
// ping reply or a message, or send again a message they recorded: a move is
// the one change of the people list that hands a stranger somebody's mail.
// So a claim to be a known person at another address moves nothing by
// itself:
//  - datagrams (UDP hello, DNS-SD) never move a known person: the node pings
//    the new address instead;
//  - while the node enciphers, a person who has once answered a ping's
//    challenge with the network key (presenceproof.h; the mark is kept with
//    the people list) moves only on such an answer from the new address to
//    a challenge this node made: a ping reply that carries one is a claim,
//    and an enciphered message from there is a claim that the node checks
//    with a challenge of its own before the message is taken. A recording,
//    a future date or a stranger without the key moves nobody;
//  - of the others, while the node enciphers, a proven answer from the new
//    address to this node's challenge is a claim, and a message that opened
//    with the network key, dated later than every one taken from the person,
//    is one that asks the new address for that answer; a person the user
//    put at the address on record moves the same way (the user's word stands
//    for an address, not for a move), and a peer that cannot prove stays
//    where the user put it. Ping replies and plain messages, which need no
//    key, never move them;
//  - while the node enciphers, a person with no address on record is a
//    claim as well, which only a proven answer from the claimant's address
//    wins: a first record, or an address for one known only by name;
//  - without the cipher, a message or a ping reply is a claim;
//  - a claim moves the person only once the address on record no longer
//    answers as that person (with the proof, for one who gives it): that
//    address is pinged first, and while it answers, the claim is refused
//    with "that name is in use at <address>", which the claimant's program
//    shows its user, unless both addresses answer with the token of one run
//    of one node: one machine at two addresses is no second person. While
//    the node enciphers, an address on record that answers without the
//    proof holds the name against no claimant who gives it, and the token
//    counts only beside the proof from both;
//  - a message that the node refuses moves nobody, and a copy of one it
//    took, or one it refuses by its date, claims nothing;
//  - a claim holds the person's mail only until the address on record
//    answers as them, and claims one after another hold it for one check's
//    time at most; a person's claims ask few claimants at once. A recording
//    played from many addresses that never answer holds neither the
//    person's mail nor the asks other claims need.
// Everything that would change a known person's address asks here.
#include "platform/clock.h"
#include "transport/addresspings.h"
#include "transport/presenceproof.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velloq {

class QZconnOwner;

class AddressMoves {
public:
    enum class Evidence { datagram, pingReply, provenPingReply, plainMessage, encipheredMessage };
    enum class Verdict {
        // Nobody known by the name, no address on record, or the same
        // address: recorded as ever.
        notAMove,
        // A move this evidence can never make; the node's own entry never
        // moves.
        never,
        // A claim, for claim() to decide.
        checkFirst,
    };
    enum class Outcome {
        // The person moves to the claimant's address.
        moves,
        // Both addresses are one run of one node: the record stays.
        sameNode,
        // The address on record answers as the person: the claimant is told.
        inUse,
        // The claimant could not prove the key: nothing changes.
        movesNobody,
    };
    using Answer = presenceProof::PingAnswer;

    // How long a ping to an address may take before it counts as no
    // longer answering.
    static constexpr int checkMilliseconds = 15000;
    // How long an answer from an address settles further claims without
    // another ping (the address on record: while the person stays on-line
    // there).
    static constexpr std::int64_t answerKeptMilliseconds = 10000;
    // The addresses asked at one time, and the claims waiting on one; a
    // claim beyond them is refused as if the address on record answered.
    static constexpr std::size_t maxChecks = 32;
    static constexpr std::size_t maxWaitingClaims = 64;
    // The claimants' addresses asked at one time for one person: a recording
    // of theirs played from many addresses ties up no more of the asks, and
    // a claim beyond them is decided as if its claimant never answered.
    static constexpr int maxClaimantChecksPerPerson = 4;
    // The longest claims hold a person's mail, once while claims on them
    // stay open: what one claim takes to be decided when the address on
    // record is silent, its check and then the claimant's. A hold that ended
    // sooner would send the mail to the address the person left just before
    // the move is known.
    static constexpr int holdMilliseconds = 2 * checkMilliseconds;
    // A message dated later than this ahead of the clock does not count as
    // the newest from its sender: it would hold back every real later one.
    static constexpr double maxSecondsAhead = 300;

    // The rule of node, which asks addresses through pings.
    AddressMoves(QZconnOwner& node, AddressPings& pings);
    ~AddressMoves();
    AddressMoves(const AddressMoves&) = delete;
    AddressMoves& operator=(const AddressMoves&) = delete;

    Verdict judge(const std::string& name, const std::string& address, Evidence evidence) const;
    // The address the person is known at; empty for somebody unknown.
    std::string recordedAddress(const std::string& name) const;
    // Whether only a proof of the network key moves the person, or counts
    // as their presence: the node enciphers and the person once gave one.
    bool needsProof(const std::string& name) const;
    // The person gave the proof, in answer, from the address on record;
    // the reply's line and the newer lines under their tag raise the marks
    // that their replies prove the key and that their node takes bound
    // blocks. An answer without them lowers neither.
    void noteProof(const std::string& name, const Answer& answer);
    // Whether a reply to mail counts only with the proof of the key: the
    // node enciphers and the person's replies, or a proven answer of theirs,
    // have carried it once (a node of an earlier build proves its pings,
    // not its replies). Kept until the user's own act.
    bool needsReplyProof(const std::string& name) const;
    // A reply of the person's, or a proven answer to a ping, carried the
    // proof of a reply.
    void noteReplyProof(const std::string& name, const PersonProof& proof);
    // Whether the person's last proven answer to a ping in this run came
    // from address without the reply's line: a node of an earlier build,
    // which proves its pings and not its replies, may run there, and its
    // plain reply to mail is all it can give. It counts only for a person
    // whose replies never proved the key (needsReplyProof): a host between
    // the nodes can strip the line.
    bool provesOnlyPings(const std::string& name, const std::string& address) const;

    // Receives the outcome, the address on record for inUse, and for moves
    // the proof that shows the person at the claimant's address (for the
    // people list's write path): the claimant's proven answer, or a LAN
    // without a password.
    using ClaimDone = std::function<void(Outcome, const std::string& inUseAt, const std::optional<PersonProof>& proof)>;
    // Decides the claim to be name at address, later, from the event loop:
    // pings the address on record, and the claimant's address with a
    // challenge when the rule needs its answer and claimant does not hold
    // it already. Claims share the pings to one address. Under the password
    // a person with no address on record (a newcomer, or one known only from
    // a server's name list) is a claim too, which only the claimant's proven
    // answer wins. A message that opened with the key is no answer: a
    // stranger may play one it fetched from the person.
    void claim(const std::string& name, const std::string& address, std::optional<Answer> claimant, ClaimDone done);
    // Whether a claim to be the person elsewhere holds their mail: it is
    // open and the address on record has not answered as the person (with
    // the proof, for one who gives it), for at most holdMilliseconds from
    // the first such claim, and not again while claims on them stay open.
    // What waited goes (the people list's status clients are told) once
    // nothing holds it.
    bool holdsMailFor(const std::string& name);

    // Whether a message from the person, dated date (whole seconds) and
    // told apart by what (its type and id), is newer than every one taken
    // from them: a later date, or the newest date with another what. A
    // replay is not, and moves nobody. Dates further ahead than
    // maxSecondsAhead are weighed only against each other.
    bool isNewest(const std::string& name, double date, const std::string& what) const;
    // Of a date no further ahead than maxSecondsAhead, the newest is kept
    // with the people list across runs.
    // Nothing is noted unless proof speaks as name: a replay's or a
    // stranger's date would hold back the person's own next move.
    void noteTaken(const std::string& name, double date, const std::string& what, const PersonProof& proof);

    // The refusal a claimant receives, and the address it names; empty when
    // a refusal is another one.
    static std::string inUseRefusal(const std::string& address);
    static std::string inUseAddress(const std::string& refusal);

    // Aborts the pings under way; their claims, and any later one, count as
    // answered at the address on record.
    void close();

private:
    using AskDone = std::function<void(const Answer&)>;
    struct Ask {
        std::shared_ptr<AddressPings::Ping> ping;
        std::unique_ptr<Timer> deadline;
        std::vector<AskDone> waiting;
    };
    struct Kept {
        Answer answer;
        std::int64_t at = 0;
    };
    // Pings address with a challenge and calls done with its answer, later;
    // with no room for it, calls done with whenFull at once.
    void ask(const std::string& address, const Answer& whenFull, AskDone done);
    void askEnded(const std::string& address, const Answer& answer);
    // Asks a claimant's address for a claim on name, within the asks one
    // person may hold; beyond them done hears no answer, at once.
    void askClaimant(const std::string& name, const std::string& address, AskDone done);
    // Whether answer is name's, with the proof when proof is needed.
    static bool answersAs(const Answer& answer, const std::string& name, bool proof);
    // One open claim on name holds their mail no longer; true when it was
    // the last that held it and mail waited.
    bool releaseMail(const std::string& name);
    // Ends one open claim on name; true when it was the last and mail
    // waited for it.
    bool closeClaim(const std::string& name);
    // Tells the person's status clients that their mail may go.
    void mailMayGo(const std::string& name);

    QZconnOwner& node_;
    AddressPings& pings_;
    bool closed_ = false;
    // By address.
    std::map<std::string, Ask> asks_;
    std::map<std::string, Kept> kept_;
    // By folded name, the claims on a person with an address on record that
    // are not decided yet, those of them that hold the person's mail, and
    // whether mail waited for them; as many as the asks' claims. The hold
    // ends at holdEnds, once for as long as claims on the person stay open.
    struct OpenClaims {
        int count = 0;
        int holding = 0;
        bool mailWaits = false;
        bool holdSpent = false;
        std::unique_ptr<Timer> holdEnds;
    };
    std::map<std::string, OpenClaims> openClaims_;
    // By folded name, the claimants' addresses asked for claims on the person.
    std::map<std::string, int> claimantChecks_;
    // The messages taken at a person's newest date, by folded name; and,
    // apart, those dated too far ahead, with the newest of those dates.
    struct Newest {
        double date = 0;
        std::set<std::string> taken;
    };
    std::map<std::string, Newest> present_;
    std::map<std::string, Newest> ahead_;
    // Folded name -> the address of a proven answer without the reply's
    // line, this run; at most maxDatedNames, started again beyond.
    std::map<std::string, std::string> pingsOnly_;
};

} // namespace velloq
