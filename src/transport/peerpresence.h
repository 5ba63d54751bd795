#pragma once
// Who is there, from what peers show of themselves (PeerNews): the answers
// to the node's pings, the refusals of its messages, whether a peer holds
// the network's password, what an announcement may do and what word of a
// person leaving may do (each written once, for every road it comes by:
// discovery's and a "bye" message the node receives), and the checks that
// a person the node was told had left is really gone, or, when a delivery
// found nobody at their address, where they went. The people list keeps
// what it concludes.
#include "foundation/minuteallowance.h"
#include "transport/addressmoves.h"
#include "transport/peernews.h"
#include "transport/personseeker.h"
#include "transport/presenceproof.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace velloq {

class QZconnOwner;
class QZnodeClient;

// Where an announcement of a person comes from: a UDP "hello" datagram or a
// resolved DNS-SD service.
enum class Announcement { udpHello, dnsSdService };

// What an announcement came to, for discovery's log line.
struct AnnouncementTaken {
    // False: it named this node, or the node keeps no people; it did nothing.
    bool news = false;
    // The label of the ping it set off to its address; empty: none.
    std::string ping;
    // The person is on record at another address.
    bool elsewhere = false;
};

// Where word of a person leaving comes from: a UDP "bye" datagram, a "bye"
// message over TCP, or their DNS-SD service gone away, which names nobody's
// address.
enum class Leaving { udpBye, tcpBye, dnsSdWithdrawal };

// What word of a person leaving came to.
enum class LeavingTaken {
    // It named this node, or the node keeps no people: nothing.
    notNews,
    // It named nobody on record at the address it came from: nothing.
    notOnRecordThere,
    // The person is off-line.
    offLine,
    // A ping to the address on record decides (checkPresence).
    checked,
};

class PeerPresence final : public PeerNews {
public:
    // Pings to addresses that the announced person is not on record at, from
    // all announcements together.
    static constexpr std::size_t maxNewcomerPingsPerMinute = 256;

    // owner: the node whose people and moves this keeps; ownerClient: told
    // of the node's name in use elsewhere (nullptr: nobody is told).
    PeerPresence(QZconnOwner& owner, QZnodeClient* ownerClient);
    PeerPresence(const PeerPresence&) = delete;
    PeerPresence& operator=(const PeerPresence&) = delete;

    void pingAnswered(const helloPacket& packet, const std::string& address,
                      const presenceProof::PingAnswer& answer) override;
    void replyRefused(const std::string& address, const std::string& text,
                      const std::optional<PersonProof>& proof) override;
    void otherPasswordAt(const std::string& address) override;
    void passwordMatches(const std::string& name, const std::string& address, const PersonProof& proof) override;
    void checkPresence(const std::string& name) override;
    // Whether a check of the person runs: nothing goes to them meanwhile.
    bool isCheckingPresence(const std::string& name) const;

    // The ping of a presence check ended with answer (an empty name: nobody
    // answered).
    void presenceCheckEnded(const std::string& name, const presenceProof::PingAnswer& answer);

    // A peer announced itself as packet's person at address, from source:
    // what that may do is written once, in the source file. Discovery calls
    // it once it has checked the announcement's form and where it came from.
    AnnouncementTaken announced(Announcement source, const helloPacket& packet, const std::string& address);
    // Word from source that the person of name leaves, from address (empty
    // for a withdrawal): what it may do is written once, in the source file,
    // beside what an announcement may do. The caller has checked its form.
    LeavingTaken left(Leaving source, const std::string& name, const std::string& address);
    // What every network scan starts from: nobody but this node, at
    // localIP (127.0.0.1 when empty), counts as on-line until heard from
    // again, so that the first answer from anybody is a change (which sends
    // the mail stored for them). A node that never scans starts from here
    // once.
    void startOver(const std::string& localIP);
    // A delivery found nobody at the person's address on record: the address
    // on record is checked (checkPresence), and once nobody answers there as
    // them, the node looks elsewhere at once: it pings where discovery last
    // heard them, and the seeker finds them anew. An answer goes the road of
    // any ping's: only the move rule moves them.
    void lookFor(const std::string& name);
    // Who finds a person anew; nullptr: nobody. Cleared by the seeker as it goes.
    void setSeeker(PersonSeeker* personSeeker) { seeker = personSeeker; }
    PersonSeeker* currentSeeker() const { return seeker; }

private:
    // A ping reply from a new address claimed a known name, and the move
    // rule decided the claim.
    void claimDecided(const helloPacket& packet, const std::string& address, const presenceProof::PingAnswer& answer,
                      AddressMoves::Outcome outcome, const std::string& inUseAt,
                      const std::optional<PersonProof>& proof);
    // Records the person who answered at address, as on-line there.
    void recordAnswer(const helloPacket& packet, const std::string& address, const PersonProof& proof);
    // What shows answer's name at address: its tag, a LAN without a
    // password, or the user's word for that address.
    std::optional<PersonProof> proofOf(const std::string& name, const std::string& address,
                                       const presenceProof::PingAnswer& answer);
    // The check of another password at address ended with answer: the mark
    // is set unless one of the people proven there answered with the proof.
    void passwordCheckEnded(const std::string& address, const std::vector<std::string>& proven,
                            const presenceProof::PingAnswer& answer);
    // The node at address holds another network password: the people there
    // are marked so.
    void markOtherPasswordAt(const std::string& address);
    // The person is not at the address on record: pings where discovery last
    // heard them, when that is elsewhere, and asks the seeker.
    void lookElsewhere(const std::string& name);
    // Whether word of name may be news of somebody: it is not this node's
    // own name, and the node keeps people.
    bool mayBeNews(const std::string& name) const;
    // Discovery heard a known person announced at address: where to look
    // for them, never where they are.
    void heardAt(const std::string& name, const std::string& address);
    // True, and counted, when one more address not on record may be pinged
    // for an announcement.
    bool mayPingNewcomer(const std::string& address);

    QZconnOwner& node;
    QZnodeClient* client;
    // The presence checks under way: folded name -> the address pinged.
    std::map<std::string, std::string> presenceChecks;
    // The addresses whose check of another password is under way: one at
    // a time each, and only where somebody proved the key.
    std::set<std::string> passwordChecks;
    // The folded names of the people looked for once their check ends.
    std::set<std::string> looking;
    // Folded name -> the address discovery last heard the person at; at
    // most maxHeard, started again beyond, as while a stranger makes up
    // names.
    static constexpr std::size_t maxHeard = 4096;
    std::map<std::string, std::string> heard;
    MinuteAllowance newcomerPings{maxNewcomerPingsPerMinute};
    PersonSeeker* seeker = nullptr;
};

} // namespace velloq
