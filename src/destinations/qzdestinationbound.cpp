// The bound on the people nobody vouches for.
#include "destinations/qzdestinationlist.h"

#include "foundation/qzstuff.h"
#include "messages/qznodeinfo.h"
#include "platform/clock.h"
#include "platform/text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace velloq {

// True only for a listed person other than the node itself for whom no reason to stay is found; a
// single one, such as a nickname, keeps them. Waiting mail counts only while mailWaitsFor is set.
bool QZdestinationList::isUnvouched(const std::string& name)
{
    if (isOwnName(name))
        return false;
    const QZdestinationRef record = recordUnder(name);
    if (!record)
        return false;
    const bool keptOfOwn =
        std::ranges::any_of(privateKeys, [&](const std::string& key) { return !record->getData(key).empty(); });
    return !moveRecords->answersChallenges(name) && record->getData("s").empty() && record->getData("h").empty()
           && record->nickname.empty() && record->userComments.empty() && !privateNotes->defined(name) && !keptOfOwn
           && !(mailWaitsFor && mailWaitsFor(name));
}

void QZdestinationList::boundUnvouchedPeople(const std::string& newcomer)
{
    const double now = Clock::current().now();
    const bool sweep = !(now - lastUnvouchedSweep < unvouchedAgeSweepSeconds);
    // Between sweeps, a list whose whole length is within maxUnvouchedPeople cannot hold more
    // unvouched people than that, so the walk is spared.
    if (!sweep && static_cast<std::size_t>(len()) <= maxUnvouchedPeople)
        return;
    if (sweep)
        lastUnvouchedSweep = now;
    const double oldest = now - unvouchedPeopleAge;
    // (last heard from, name) of each unvouched person but the newcomer.
    std::vector<std::pair<double, std::string>> unvouched;
    std::vector<std::string> dropped;
    for (const std::string& name : currentNames()) {
        if (text::equalsIgnoringCase(name, newcomer) || !isUnvouched(name))
            continue;
        const QZdestinationRef record = recordUnder(name);
        // The later sighting counts, so being seen by others keeps a person as well as direct
        // contact does.
        const double heard = std::max(record->lastTimeSeenByMe, record->lastTimeSeenByAnyone);
        if (heard < oldest)
            dropped.push_back(name);
        else
            unvouched.emplace_back(heard, name);
    }
    // The newcomer counts among them.
    if (unvouched.size() >= maxUnvouchedPeople) {
        // Cuts below the bound, so that the next newcomer does not trigger another cut. Were the
        // bound 1000 and the margin 100, 1000 others plus the newcomer give over = 1001 - 900 =
        // 101, leaving 900 with the newcomer. The margin must stay below the bound, or over would
        // pass the end of the vector.
        const std::size_t over = unvouched.size() + 1 - (maxUnvouchedPeople - unvouchedPeopleLeavingAtOnce);
        // Only the first over pairs need order: longest unheard first, equal times by name.
        std::ranges::partial_sort(unvouched, unvouched.begin() + static_cast<std::ptrdiff_t>(over));
        for (std::size_t i = 0; i < over; ++i)
            dropped.push_back(unvouched[i].second);
    }
    if (dropped.empty())
        return;
    // No deletion record: nobody deleted them, and they may come back.
    for (const std::string& name : dropped) {
        fileHash::deleteKey(name);
        // The marks are kept under folded names, so the erase folds too.
        otherPassword.erase(text::fold(name));
        moveRecords->forget(name);
    }
    QZstuff::QZNlog(node.log(), 5, "QZdestinationList",
                    std::to_string(dropped.size()) + " people nobody vouches for, \"" + dropped.front()
                        + "\" the first, leave the list: not heard from in "
                        + std::to_string(static_cast<int>(unvouchedPeopleAge / (24 * 3600)))
                        + " days, or heard from longest ago past the bound of " + std::to_string(maxUnvouchedPeople));
    refreshStatusClients("");
}

} // namespace velloq
