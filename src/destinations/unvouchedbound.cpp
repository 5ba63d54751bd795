// The bound on the people nobody vouches for.
#include "destinations/unvouchedbound.h"

#include "destinations/coreprivatenotes.h"
#include "destinations/knownpeople.h"
#include "destinations/moverecords.h"
#include "foundation/qzstuff.h"
#include "messages/personproof.h"
#include "messages/qznodeinfo.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

namespace velloq {

UnvouchedBound::UnvouchedBound(const QZnodeInfo& ownNode)
    : node(ownNode)
{
}

void UnvouchedBound::setMailWaitsFor(std::function<bool(const std::string& name)> waits)
{
    mailWaitsFor = std::move(waits);
}

bool UnvouchedBound::isUnvouched(const KnownPeople& people, corePrivateNotes& notes, const std::string& name) const
{
    if (people.isOwnName(name))
        return false;
    const QZdestinationConstRef record = people.record(name);
    if (!record)
        return false;
    const bool keptOfOwn =
        std::ranges::any_of(privateDataKeys, [&](const char* key) { return !record->getData(key).empty(); });
    return !people.moveRecords().answersChallenges(name) && record->getData("s").empty() && record->getData("h").empty()
           && record->nickname.empty() && record->userComments.empty() && !notes.defined(name) && !keptOfOwn
           && !(mailWaitsFor && mailWaitsFor(name));
}

bool UnvouchedBound::mayRecordNewcomer(const KnownPeople& people, const std::string& name, const std::string& source,
                                       const PersonProof& proof)
{
    if (proof.kind() == PersonProof::Kind::userVouches || people.isOwnName(name) || people.record(name))
        return true;
    const bool refusedBefore = newcomersBySource.refusedBefore(source);
    if (newcomersBySource.take(source))
        return true;
    // The first refusal of a run alone: the run itself would fill the log.
    if (!refusedBefore)
        QZstuff::QZNlog(node.log(), 3, "QZdestinationList",
                        std::to_string(maxNewcomersPerSourcePerMinute) + " people new to the list came from " + source
                            + " within the last minute; \"" + name
                            + "\" and the next ones from there are not recorded");
    return false;
}

std::vector<std::string> UnvouchedBound::leaving(const KnownPeople& people, std::size_t listed, corePrivateNotes& notes,
                                                 const std::string& newcomer)
{
    const double now = Clock::current().now();
    const bool sweep = !(now - lastUnvouchedSweep < unvouchedAgeSweepSeconds);
    if (!sweep && listed <= maxUnvouchedPeople)
        return {};
    if (sweep)
        lastUnvouchedSweep = now;
    // Age counts from this run's start at the earliest: the time the node
    // was not running is nobody's absence.
    const double oldest = now - unvouchedPeopleAge;
    struct Unvouched {
        double heard;
        // The place in the table: the higher, the later first recorded.
        std::size_t place;
        std::string name;
        std::string source;
    };
    std::vector<Unvouched> unvouched;
    std::map<std::string, std::size_t> broughtBy;
    std::vector<std::string> dropped;
    const std::vector<std::string> names = people.currentNames();
    for (std::size_t place = 0; place < names.size(); ++place) {
        const std::string& name = names[place];
        if (text::equalsIgnoringCase(name, newcomer) || !isUnvouched(people, notes, name))
            continue;
        const QZdestinationConstRef record = people.record(name);
        const double heard = std::max({record->lastTimeSeenByMe, record->lastTimeSeenByAnyone, runStarted});
        if (heard < oldest) {
            dropped.push_back(name);
            continue;
        }
        const std::string source = record->TCPIPdest ? record->TCPIPdest->ipAddr : std::string();
        unvouched.push_back({heard, place, name, source});
        if (!source.empty())
            ++broughtBy[source];
    }
    // The newcomer counts among them. Those the busiest source brought
    // leave first, the latest recorded of them first: a flood of made-up
    // names from one address, or from a few, takes its own names out, not
    // the colleagues each at an address of their own. Of those alone at
    // their address, the ones heard from longest ago leave first.
    if (unvouched.size() >= maxUnvouchedPeople) {
        const std::size_t over = unvouched.size() + 1 - (maxUnvouchedPeople - unvouchedPeopleLeavingAtOnce);
        const auto order = [&broughtBy](const Unvouched& person) {
            const auto brought = broughtBy.find(person.source);
            const std::size_t count = brought == broughtBy.end() ? 0 : brought->second;
            return std::tuple(-static_cast<std::ptrdiff_t>(count), count > 1 ? -static_cast<double>(person.place) : 0.0,
                              person.heard);
        };
        std::ranges::partial_sort(unvouched, unvouched.begin() + static_cast<std::ptrdiff_t>(over),
                                  [&order](const Unvouched& a, const Unvouched& b) { return order(a) < order(b); });
        for (std::size_t i = 0; i < over; ++i)
            dropped.push_back(unvouched[i].name);
    }
    if (!dropped.empty())
        QZstuff::QZNlog(node.log(), 5, "QZdestinationList",
                        std::to_string(dropped.size()) + " people nobody vouches for, \"" + dropped.front()
                            + "\" the first, leave the list: not heard from in "
                            + std::to_string(static_cast<int>(unvouchedPeopleAge / (24 * 3600)))
                            + " days of running, or brought by the source that brought the most past the bound of "
                            + std::to_string(maxUnvouchedPeople));
    return dropped;
}

} // namespace velloq
