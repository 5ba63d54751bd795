#pragma once
// When a known person's record moves to a new address. Mail follows the
// record, and anyone on the network can write any name into a datagram, a
// ping reply or a message: a move is the one change of the people list that
// hands a stranger somebody's mail. So a claim to be a known person at
// another address moves nothing by itself:
//  - datagrams (UDP hello, DNS-SD) never move a known person: the node pings
//    the new address instead;
//  - while the node enciphers, only a message that opened with the network
//    key is a claim; ping replies and plain messages, which need no key,
//    never move a known person. One who really moved is found again by the
//    first enciphered message they send;
//  - without the cipher, a message or a ping reply is a claim;
//  - a claim moves the person only once the address on record no longer
//    answers as that person: that address is pinged first, and while it
//    answers, the claim is refused with "that name is in use at <address>",
//    which the claimant's program shows its user;
//  - a message dated no later than the newest one taken from the person (a
//    replay of a captured message) moves nobody, and neither does a message
//    that the node refuses.
// Everything that would change a known person's address asks here.
#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velloq {

class QZnode;
class QZsendConn;

class AddressMoves {
public:
    enum class Evidence { datagram, pingReply, plainMessage, encipheredMessage };
    enum class Verdict {
        // Nobody known by the name, no address on record, or the same
        // address: recorded as ever.
        notAMove,
        // A move this evidence can never make; the node's own entry never
        // moves.
        never,
        // A move once the address on record no longer answers as the person.
        checkFirst,
    };
    // How long a ping to the address on record may take before that address
    // counts as no longer answering.
    static constexpr int checkMilliseconds = 15000;
    // How long an answer from the address on record settles further claims
    // without another ping, while the person stays on-line there.
    static constexpr std::int64_t answerKeptMilliseconds = 10000;
    // The names checked at one time, and the claims waiting on one check;
    // a claim beyond them is refused as if the address on record answered.
    static constexpr std::size_t maxChecks = 32;
    static constexpr std::size_t maxWaitingClaims = 64;

    explicit AddressMoves(QZnode& node);
    ~AddressMoves();
    AddressMoves(const AddressMoves&) = delete;
    AddressMoves& operator=(const AddressMoves&) = delete;

    Verdict judge(const std::string& name, const std::string& address, Evidence evidence) const;
    // The address the person is known at; empty for somebody unknown.
    std::string recordedAddress(const std::string& name) const;

    // Receives the address on record when it still answers as the person,
    // the empty text when it does not.
    using CheckDone = std::function<void(const std::string& inUseAt)>;
    // Pings the address on record of name and calls done once the answer is
    // in, later, from the event loop. Claims for one name share one ping.
    void checkRecordedAddress(const std::string& name, CheckDone done);

    // Whether a message from the person, dated date (whole seconds) and
    // told apart by what (its type and id), is newer than every one taken
    // from them: a later date, or the newest date with another what. A
    // replay is not, and moves nobody.
    bool isNewest(const std::string& name, double date, const std::string& what) const;
    void noteTaken(const std::string& name, double date, const std::string& what);

    // The refusal a claimant receives, and the address it names; empty when
    // a refusal is another one.
    static std::string inUseRefusal(const std::string& address);
    static std::string inUseAddress(const std::string& refusal);

    // Aborts the checks under way; their claims count as answered.
    void close();

private:
    struct Check {
        std::string name;
        std::string address;
        std::shared_ptr<QZsendConn> ping;
        std::unique_ptr<Timer> deadline;
        std::vector<CheckDone> waiting;
    };
    struct Answer {
        std::string address;
        std::int64_t at = 0;
    };
    void checkEnded(const std::string& key, const std::string& answeredName);

    QZnode& node_;
    // By folded name.
    std::map<std::string, Check> checks_;
    std::map<std::string, Answer> answers_;
    struct Newest {
        double date = 0;
        // The messages taken at that date.
        std::set<std::string> taken;
    };
    std::map<std::string, Newest> newest_;
};

} // namespace velloq
