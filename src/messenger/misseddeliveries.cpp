/*
 * Holds back failures to reach a person while the node looks for them. lookFirst files each
 * failure under the person's folded name, and the first one starts the look. One timer, which
 * armTimer sets for the earliest deadline, calls looksOver; that drops the failures of people who
 * are available again and passes the others on to be requeued.
 */
#include "messenger/misseddeliveries.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/exceptionreporter.h"
#include "messages/qzenvelopedelivery.h"
#include "messenger/mailstore.h"
#include "messenger/requeuenotices.h"
#include "platform/text.h"
#include "transport/qznode.h"
#include "transport/qzsendconn.h"

#include <algorithm>
#include <limits>

namespace velloq {

MissedDeliveries::MissedDeliveries(MailStore& mailStore, QZnode& ownNode, RequeueNotices& requeue)
    : store(mailStore)
    , node(ownNode)
    , requeuing(requeue)
    , timer(betaStuff::atEdge("MissedDeliveries.looksOver", [this] { looksOver(); }))
{
}

bool MissedDeliveries::lookFirst(const std::string& messageID, const std::string& name, const std::string& error)
{
    if (!QZsendConn::missedThePerson(error))
        return false;
    const std::string key = text::fold(name);
    auto look = looks.find(key);
    if (look == looks.end()) {
        if (looks.size() >= maxPeople)
            return false;
        // The first failure sets the deadline and later ones do not extend it: after a failure at
        // 1000 ms the look ends at 46000, so one that joins at 31000 waits only 15000 more.
        look = looks.emplace(key, Look{name, Clock::current().milliseconds() + lookMilliseconds, {}}).first;
        node.presence().lookFor(name);
        armTimer();
    } else if (look->second.failures.size() >= maxFailures) {
        return false;
    }
    look->second.failures.emplace_back(messageID, error);
    return true;
}

void MissedDeliveries::armTimer()
{
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    for (const auto& [key, look] : looks)
        first = std::min(first, look.until);
    if (looks.empty()) {
        timer.setMode(Timer::Off);
        return;
    }
    // A deadline already past gives a wait of 0, not a negative period.
    const std::int64_t wait = std::max<std::int64_t>(first - Clock::current().milliseconds(), 0);
    timer.setPeriod(static_cast<int>(wait));
    timer.setMode(Timer::Single);
}

void MissedDeliveries::looksOver()
{
    const std::int64_t now = Clock::current().milliseconds();
    std::vector<Look> over;
    for (auto look = looks.begin(); look != looks.end();) {
        if (look->second.until > now) {
            ++look;
            continue;
        }
        over.push_back(std::move(look->second));
        look = looks.erase(look);
    }
    // The looks that are over have left the map by now: the timer is set for the remaining ones,
    // and a failure noted during the requeuing below starts a new look.
    armTimer();
    for (const Look& look : over) {
        // Found, where they were or elsewhere: the mail goes to them.
        if (node.destinations() && isAvailable(*node.destinations(), look.name))
            continue;
        for (const auto& [messageID, error] : look.failures) {
            // The message may have been deleted or delivered during the look; only one still
            // pending for this person counts.
            const auto delivery = store.envelopes()->get(messageID).objectAs<QZenvelopeDelivery>();
            if (!delivery || !delivery->isMessagePending(look.name))
                continue;
            if (const QZmessageRef msg = store.messages()->getM(messageID))
                requeuing.handleRequeuing(messageID, error, msg, delivery);
        }
    }
}

} // namespace velloq
