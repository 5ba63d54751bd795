#pragma once
// People nobody vouches for (heard of from datagrams, a UDP hello, a DNS-SD
// announcement, the answer to a ping one of them set off, or, without the
// password, from a message, each as cheap to make up as the next) cost
// whoever makes them up nothing but an address each. Each source address
// brings at most maxNewcomersPerSourcePerMinute people new to the list a
// minute, whatever road they come by (the user's own act excepted). The list
// keeps at most maxUnvouchedPeople of them, and none it has not heard from in
// unvouchedPeopleAge seconds of this run (looked for at the first newcomer of
// each hour): a data folder opened after a month away drops nobody at once.
// A person dropped so comes back with their next hello, and nothing the user
// chose goes with them. A LAN of a few hundred people fits in the bound with
// room for a thousand more, and a month covers a holiday. Past the bound, an
// eighth of it leaves at once, those that the source that brought the most
// brought first (people learned from a server's list are vouched for, and
// count against nobody), so that a flood costs a walk over the list once per
// so many newcomers, not for each, and takes its own names out.
#include "foundation/sourceallowance.h"
#include "platform/clock.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace velloq {

class PersonProof;
class KnownPeople;
class QZnodeInfo;
class corePrivateNotes;

// The bound of one people list, which asks it whom to record and whom to drop.
class UnvouchedBound {
public:
    static constexpr std::size_t maxUnvouchedPeople = 1024;
    static constexpr std::size_t unvouchedPeopleLeavingAtOnce = maxUnvouchedPeople / 8;
    static constexpr double unvouchedPeopleAge = 30 * 24 * 3600.0;
    static constexpr double unvouchedAgeSweepSeconds = 3600;
    static constexpr std::size_t maxNewcomersPerSourcePerMinute = 64;

    // Logs to node's log; the age counts from now.
    explicit UnvouchedBound(const QZnodeInfo& node);

    // Whether mail waits for the person, to go to them or as its author
    // (unset: none waits).
    void setMailWaitsFor(std::function<bool(const std::string& name)> waits);

    // Whether name, from source, may be recorded in people: a person the list
    // holds, the own entry and the user's act always; a newcomer while source
    // has its allowance left, with a log line at the first refusal of a run.
    bool mayRecordNewcomer(const KnownPeople& people, const std::string& name, const std::string& source,
                           const PersonProof& proof);
    // Who leaves people, which holds listed names and the private notes
    // notes, once newcomer joined it: the unvouched beyond the bound, and
    // those unheard for the age; said in the log, never newcomer. A walk
    // over the list only while it is longer than the bound, or when the age
    // is due to be looked for.
    std::vector<std::string> leaving(const KnownPeople& people, std::size_t listed, corePrivateNotes& notes,
                                     const std::string& newcomer);

private:
    // Whether nobody vouches for the person: they never proved the network
    // key, no server's list names them, the user gave them no nickname,
    // comments, note or hidden mark, the record holds no value of a private
    // data key (what the node keeps of its own on a person, as an address
    // the user gave by hand), and no mail waits for them; never the node
    // itself.
    bool isUnvouched(const KnownPeople& people, corePrivateNotes& notes, const std::string& name) const;

    const QZnodeInfo& node;
    std::function<bool(const std::string& name)> mailWaitsFor;
    double lastUnvouchedSweep = 0;
    // The clock when the list was loaded, from which the age counts.
    double runStarted = Clock::current().now();
    SourceAllowance newcomersBySource{maxNewcomersPerSourcePerMinute};
};

} // namespace velloq
