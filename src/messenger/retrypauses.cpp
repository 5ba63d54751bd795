// The pause after a failed delivery, so that a peer that refuses or drops
// its messages is not asked again at once, over and over.
#include "messenger/retrypauses.h"

#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "messenger/messengerlog.h"
#include "platform/text.h"
#include "transport/addressmoves.h"
#include "transport/qzsendconn.h"

#include <algorithm>
#include <string_view>

namespace velloq {

RetryPauses::RetryPauses(logger* log, std::function<void(const std::string& name)> onDue)
    : log_(log)
    , whenDue(std::move(onDue))
{
}

bool RetryPauses::mayTryNow(const std::string& name)
{
    const auto found = pauses.find(text::fold(name));
    if (found == pauses.end() || !found->second.failing)
        return true;
    Pause& pause = found->second;
    const std::int64_t now = Clock::current().milliseconds();
    while (!pause.tries.empty() && pause.tries.front() <= now - 60'000)
        pause.tries.pop_front();
    if (now < pause.until) {
        // The mail goes at the pause's end, whoever asks now: the retry that
        // asks may itself have come a little early, as the system's timers
        // do when they round their ends, and is not lost.
        retryAt(name, pause, pause.until);
        return false;
    }
    if (pause.tries.size() < failingTriesPerMinute)
        return true;
    retryAt(name, pause, pause.tries.front() + 60'000);
    return false;
}

void RetryPauses::noteTry(const std::string& name)
{
    if (const auto pause = pauses.find(text::fold(name)); pause != pauses.end() && pause->second.failing)
        pause->second.tries.push_back(Clock::current().milliseconds());
}

void RetryPauses::endOnSuccess(const std::string& name)
{
    const auto found = pauses.find(text::fold(name));
    if (found == pauses.end())
        return;
    Pause& pause = found->second;
    pause.failing = false;
    pause.until = pause.length = 0;
    pause.failedID.clear();
    pause.tries.clear();
    if (pause.retry)
        pause.retry->setMode(Timer::Off);
}

void RetryPauses::pauseAfterFailure(const std::string& name, const std::string& messageID, const std::string& error)
{
    Pause& pause = pauses[text::fold(name)];
    pause.failing = true;
    pause.failedID = messageID;
    const std::int64_t now = Clock::current().milliseconds();
    // Failures of messages that were under way together count once.
    if (now < pause.until)
        return;
    const bool refused = error.starts_with(QZsendConn::refusedPrefix);
    const std::int64_t first = refused ? refusalPauseMilliseconds : failurePauseMilliseconds;
    pause.length = pause.length == 0 || refusesOwnName(error)
                       ? first
                       : std::min(std::max(pause.length * 2, first), retryPauseMaximumMilliseconds);
    pause.until = now + pause.length;
    const std::string seconds = std::to_string(pause.length / 1000);
    if (refused)
        QZstuff::QZNlog(log_, MessengerLog::loggingLevelUserStatus, "QZmessenger",
                        name + " refused a message; it is not sent to again for " + seconds + " seconds");
    else
        QZstuff::QZNlog(log_, MessengerLog::loggingLevelUserStatus, "QZmessenger",
                        "a delivery to " + name + " failed; nothing is sent to " + name + " again for " + seconds
                            + " seconds");
    retryAt(name, pause, pause.until);
}

bool RetryPauses::refusesOwnName(const std::string& error)
{
    const std::string_view prefix = QZsendConn::refusedPrefix;
    return error.starts_with(prefix) && !AddressMoves::inUseAddress(error.substr(prefix.size())).empty();
}

void RetryPauses::endOnLine(const std::string& name)
{
    if (const auto pause = pauses.find(text::fold(name)); pause != pauses.end())
        pause->second.until = std::min(pause->second.until, Clock::current().milliseconds());
}

std::string RetryPauses::failedLast(const std::string& name) const
{
    const auto pause = pauses.find(text::fold(name));
    return pause == pauses.end() ? std::string() : pause->second.failedID;
}

void RetryPauses::retryAt(const std::string& name, Pause& pause, std::int64_t when)
{
    if (!pause.retry)
        pause.retry = std::make_unique<Timer>();
    pause.retry->setAction(betaStuff::atEdge("RetryPauses.retry", [this, name] { whenDue(name); }));
    pause.retry->setPeriod(static_cast<int>(std::max<std::int64_t>(when - Clock::current().milliseconds(), 1)));
    pause.retry->setMode(Timer::Single);
}

} // namespace velloq
