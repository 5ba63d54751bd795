#include "transport/receivetimebounds.h"

#include "foundation/exceptionreporter.h"
#include "transport/endpoint.h"
#include "transport/qzwireparser.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace velloq {
namespace {

constexpr std::int64_t firstByteMilliseconds = std::int64_t{ReceiveTimeBounds::firstByteSeconds} * 1000;
constexpr std::int64_t textMilliseconds = std::int64_t{ReceiveTimeBounds::textSeconds} * 1000;
constexpr std::int64_t textWindowMilliseconds = std::int64_t{ReceiveTimeBounds::textWindowSeconds} * 1000;
constexpr std::int64_t bundleWindowMilliseconds = std::int64_t{ReceiveTimeBounds::bundleWindowSeconds} * 1000;
constexpr std::uint64_t bundleWindowMinimumBytes =
    ReceiveTimeBounds::minimumBundleBytesPerSecond * ReceiveTimeBounds::bundleWindowSeconds;

} // namespace

ReceiveTimeBounds::ReceiveTimeBounds(TimedReception& owner)
    : conn(owner)
{
}

void ReceiveTimeBounds::start(const std::weak_ptr<TimedReception>& self)
{
    takenAt = notedAt = Clock::current().milliseconds();
    timeCheck.setAction(betaStuff::atEdge("QZreceiveConn.timeCheck", [this, weak = self] {
        // The check may end the connection, and drop its last other reference.
        if (const auto alive = weak.lock())
            checkTime();
    }));
    scheduleTimeCheck();
}

void ReceiveTimeBounds::stop()
{
    timeCheck.setMode(Timer::Off);
}

bool ReceiveTimeBounds::inBundle() const
{
    return conn.reading() && conn.reading()->bundle().arriving();
}

void ReceiveTimeBounds::noteTime(std::int64_t now)
{
    // The text, like the bundle, is held to the peer's pace: the time this
    // side kept its bytes unread (a catalog's blocks being opened, a drop's
    // items placed) is not the peer's.
    const std::int64_t peerNow = peerClock(now);
    if (!bundleArriving)
        textTime += std::max<std::int64_t>(peerNow - notedAt, 0);
    notedAt = peerNow;
}

void ReceiveTimeBounds::read(std::size_t bytes)
{
    if (!bundleArriving)
        textBytes += bytes;
}

void ReceiveTimeBounds::notePause(std::int64_t now)
{
    const bool paused = conn.keepsBytesUnread();
    if (paused && !pausedSince)
        pausedSince = now;
    else if (!paused && pausedSince)
        pausedTime += now - *std::exchange(pausedSince, std::nullopt);
    chargedTime = chargedMilliseconds();
}

std::int64_t ReceiveTimeBounds::chargedMilliseconds() const
{
    // The placer goes with the bundle; what it charged stays charged.
    return std::max(chargedTime, conn.reading() ? conn.reading()->bundle().chargedMilliseconds() : 0);
}

std::int64_t ReceiveTimeBounds::pausedMilliseconds(std::int64_t now) const
{
    // Bytes that cost this side more than they bring are the peer's time,
    // though this side kept them unread meanwhile.
    return std::max<std::int64_t>(pausedTime + (pausedSince ? now - *pausedSince : 0) - chargedMilliseconds(), 0);
}

std::int64_t ReceiveTimeBounds::peerClock(std::int64_t now) const
{
    return now - pausedMilliseconds(now);
}

void ReceiveTimeBounds::arrived(std::int64_t now)
{
    // Reading what arrived, and handling the message it may complete, took
    // this side's time, not the peer's.
    notedAt = peerClock(Clock::current().milliseconds());
    const bool first = !anyArrival;
    anyArrival = true;
    if (inBundle() == bundleArriving && !first)
        return;
    bundleArriving = inBundle();
    if (bundleArriving) {
        windowStart = peerClock(now);
        windowBytes = conn.reading()->bundle().bytes();
        // A length's seconds at the rate fit easily: at most 2^48 of them.
        if (const auto length = conn.reading()->bundle().length())
            bundleDeadline =
                windowStart + bundleWindowMilliseconds + static_cast<std::int64_t>(*length / lanBytesPerSecond * 1000);
    }
    scheduleTimeCheck();
}

void ReceiveTimeBounds::scheduleTimeCheck()
{
    const std::int64_t now = Clock::current().milliseconds();
    std::int64_t due = 0;
    if (!anyArrival)
        due = takenAt + firstByteMilliseconds;
    else if (bundleArriving)
        // The peer's clock runs no faster than the timer's: at worst the
        // check comes early, after a pause, and looks again.
        due = now - peerClock(now)
              + std::min(windowStart + bundleWindowMilliseconds,
                         bundleDeadline.value_or(std::numeric_limits<std::int64_t>::max()));
    else
        due = now + std::min(textMilliseconds - textTime, textWindowMilliseconds);
    timeCheck.setPeriod(static_cast<int>(std::max<std::int64_t>(due - now, 1)));
    timeCheck.setMode(Timer::Single);
}

void ReceiveTimeBounds::checkTime()
{
    if (!conn.receiving())
        return;
    const std::int64_t now = Clock::current().milliseconds();
    noteTime(now);
    notePause(now);
    const std::int64_t bundleNow = peerClock(now);
    // A failure on this side dropped the bundle with the parser.
    bundleArriving = bundleArriving && inBundle();
    const QZwireParser* parser = conn.reading();
    if (!anyArrival) {
        if (now - takenAt >= firstByteMilliseconds)
            return conn.closeFor("nothing arrived within " + std::to_string(firstByteSeconds) + " seconds");
    } else if (bundleArriving) {
        if (bundleDeadline && bundleNow >= *bundleDeadline)
            return conn.closeFor("the attachments of " + std::to_string(*parser->bundle().length())
                                 + " bytes took longer than "
                                 + std::to_string(bundleWindowSeconds + *parser->bundle().length() / lanBytesPerSecond)
                                 + " seconds: " + std::to_string(parser->bundle().bytes()) + " of them arrived");
        if (bundleNow - windowStart >= bundleWindowMilliseconds) {
            const std::uint64_t received = parser->bundle().bytes() - windowBytes;
            if (received < bundleWindowMinimumBytes)
                return conn.closeFor("the attachments came at " + std::to_string(received) + " bytes in "
                                     + std::to_string(bundleWindowSeconds) + " seconds, fewer than "
                                     + std::to_string(minimumBundleBytesPerSecond) + " a second");
            windowStart = bundleNow;
            windowBytes = parser->bundle().bytes();
        }
    } else if (textTime >= textMilliseconds) {
        return conn.closeFor("the message took more than " + std::to_string(textSeconds)
                             + " seconds, its attachments aside");
    } else if (textTime >= textWindowMilliseconds && conn.waitsOnPeer()
               && textBytes * 1000 < static_cast<std::uint64_t>(minimumTextBytesPerSecond * textTime)) {
        return conn.closeFor("the message came at " + std::to_string(textBytes) + " bytes in "
                             + std::to_string(textTime / 1000) + " seconds, fewer than "
                             + std::to_string(minimumTextBytesPerSecond) + " a second");
    }
    scheduleTimeCheck();
}

} // namespace velloq
