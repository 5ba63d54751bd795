// The pauses after a failed delivery, so that a peer that refuses or drops
// its messages is not asked again at once, over and over.
#include "messenger/retrypauses.h"

#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "messages/namecheck.h"
#include "messenger/arrivaldates.h"
#include "messenger/messengerlog.h"
#include "messenger/storeroom.h"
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

const RetryPauses::Pause* RetryPauses::find(const std::string& name) const
{
    const auto found = pauses.find(text::fold(name));
    return found == pauses.end() ? nullptr : &found->second;
}

bool RetryPauses::mayTryNow(const std::string& name, const std::string& messageID)
{
    const auto found = pauses.find(text::fold(name));
    if (found == pauses.end())
        return true;
    Pause& pause = found->second;
    const std::int64_t now = Clock::current().milliseconds();
    // The mail goes at the pause's end, whoever asks now: the retry that
    // asks may itself have come a little early, as the system's timers do
    // when they round their ends, and is not lost.
    if (const std::int64_t until = pausedUntil(name, messageID)) {
        retryAt(name, pause, until);
        return false;
    }
    if (!pause.failing)
        return true;
    while (!pause.tries.empty() && pause.tries.front() <= now - 60'000)
        pause.tries.pop_front();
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

void RetryPauses::endOnSuccess(const std::string& name, const std::string& messageID)
{
    const auto found = pauses.find(text::fold(name));
    if (found == pauses.end())
        return;
    Pause& pause = found->second;
    pause.messages.erase(messageID);
    pause.failing = false;
    pause.until = pause.length = 0;
    pause.failedID.clear();
    pause.tries.clear();
    // A message still in its own pause is due at its end, as it was.
    if (pause.retry && pause.messages.empty())
        pause.retry->setMode(Timer::Off);
}

void RetryPauses::lengthen(Hold& hold, std::int64_t first, const std::string& error)
{
    hold.length = hold.length == 0 || refusesOwnName(error)
                      ? first
                      : std::min(std::max(hold.length * 2, first), retryPauseMaximumMilliseconds);
    hold.until = Clock::current().milliseconds() + hold.length;
}

void RetryPauses::pauseAfterFailure(const std::string& name, const std::string& messageID, const std::string& error)
{
    Pause& pause = pauses[text::fold(name)];
    const std::int64_t now = Clock::current().milliseconds();
    const bool refused = error.starts_with(QZsendConn::refusedPrefix);
    const std::int64_t first = refused ? refusalPauseMilliseconds : failurePauseMilliseconds;
    MessageHold& message = pause.messages[messageID];
    message.error = error;
    lengthen(message, first, error);
    const std::string seconds = std::to_string(message.length / 1000);
    if (concernsTheMessageAlone(error)) {
        QZstuff::QZNlog(log_, MessengerLog::loggingLevelUserStatus, "QZmessenger",
                        name + " refused message " + nameCheck::quoted(messageID)
                            + " for want of room; it is not sent to " + name + " again for " + seconds
                            + " seconds, other mail to " + name + " still goes");
        retryAt(name, pause, message.until);
        return;
    }
    pause.failing = true;
    pause.failedID = messageID;
    // Failures of messages that were under way together count once.
    if (now < pause.until)
        return;
    lengthen(pause, first, error);
    const std::string personSeconds = std::to_string(pause.length / 1000);
    if (refused)
        QZstuff::QZNlog(log_, MessengerLog::loggingLevelUserStatus, "QZmessenger",
                        name + " refused a message; it is not sent to again for " + personSeconds + " seconds");
    else
        QZstuff::QZNlog(log_, MessengerLog::loggingLevelUserStatus, "QZmessenger",
                        "a delivery to " + name + " failed; nothing is sent to " + name + " again for " + personSeconds
                            + " seconds");
    retryAt(name, pause, std::max(pause.until, message.until));
}

bool RetryPauses::refusesOwnName(const std::string& error)
{
    const std::string_view prefix = QZsendConn::refusedPrefix;
    return error.starts_with(prefix) && !AddressMoves::inUseAddress(error.substr(prefix.size())).empty();
}

bool RetryPauses::refusedForRoom(const std::string& error)
{
    const std::string_view prefix = QZsendConn::refusedPrefix;
    if (!error.starts_with(prefix))
        return false;
    const std::string_view refusal = std::string_view(error).substr(prefix.size());
    return refusal == storeRoom::refusalNoRoomForItems || refusal == storeRoom::refusalNoRoomForMail;
}

bool RetryPauses::refusedForItsDate(const std::string& error)
{
    const std::string_view prefix = QZsendConn::refusedPrefix;
    if (!error.starts_with(prefix))
        return false;
    const std::string_view refusal = std::string_view(error).substr(prefix.size());
    return refusal.starts_with(arrivalDates::refusalTooOld) || refusal.starts_with(arrivalDates::refusalAhead);
}

bool RetryPauses::concernsTheMessageAlone(const std::string& error)
{
    // An earlier build gave one text for a message that does not fit and
    // for a data folder below its reserve: taken for the message alone, the
    // person's other mail is tried each at its own pause rather than held
    // back behind a file that may never fit.
    return refusedForRoom(error);
}

void RetryPauses::endOnLine(const std::string& name)
{
    const auto found = pauses.find(text::fold(name));
    if (found == pauses.end())
        return;
    const std::int64_t now = Clock::current().milliseconds();
    Pause& pause = found->second;
    pause.until = std::min(pause.until, now);
    for (auto& [id, message] : pause.messages)
        message.until = std::min(message.until, now);
}

void RetryPauses::forgetMessage(const std::string& messageID)
{
    for (auto& [name, pause] : pauses)
        pause.messages.erase(messageID);
}

std::string RetryPauses::failedLast(const std::string& name) const
{
    const Pause* pause = find(name);
    return pause ? pause->failedID : std::string();
}

std::int64_t RetryPauses::pausedUntil(const std::string& name, const std::string& messageID) const
{
    const Pause* pause = find(name);
    if (!pause)
        return 0;
    // Its own pause, or its person's while their deliveries fail.
    const auto message = pause->messages.find(messageID);
    const std::int64_t until =
        std::max(pause->failing ? pause->until : 0, message == pause->messages.end() ? 0 : message->second.until);
    return until > Clock::current().milliseconds() ? until : 0;
}

std::string RetryPauses::lastError(const std::string& name, const std::string& messageID) const
{
    const Pause* pause = find(name);
    if (!pause)
        return {};
    const auto message = pause->messages.find(messageID);
    return message == pause->messages.end() ? std::string() : message->second.error;
}

void RetryPauses::retryAt(const std::string& name, Pause& pause, std::int64_t when)
{
    if (!pause.retry)
        pause.retry = std::make_unique<Timer>();
    // A retry due sooner stays: what falls due then asks again, and is
    // told to wait for what still holds it.
    if (pause.retry->mode() != Timer::Off && pause.retryDue <= when)
        return;
    pause.retryDue = when;
    pause.retry->setAction(betaStuff::atEdge("RetryPauses.retry", [this, name] { whenDue(name); }));
    pause.retry->setPeriod(static_cast<int>(std::max<std::int64_t>(when - Clock::current().milliseconds(), 1)));
    pause.retry->setMode(Timer::Single);
}

} // namespace velloq
