#pragma once
// The bounds on the time of the peer of one receiving connection. The
// listener holds few connections, so a peer's time is bounded: its first
// bytes soon after it is taken, everything but the bundle within a minute,
// the bundle at a minimum rate and within the time its announced length
// takes at a LAN's rate. Text and bundle alike are timed on a clock that
// stops while this side keeps the peer's bytes unread (the workers still
// opening or placing them, or memory short), and the text leaves out the
// time this side spends reading and handling what arrived: a peer is held
// to its own pace, never to this side's, but the workers' time on bytes
// that bring less than they cost is the peer's. A peer that misses a bound
// is closed with a log line.
#include "platform/clock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velloq {

class QZwireParser;

// What the time bounds ask of the receiving connection they time. The
// connection (QZreceiveConn) implements it; the bounds hold this face, not
// the connection.
class TimedReception {
public:
    // The connection has not ended.
    virtual bool receiving() const = 0;
    // What reads the peer's bytes, with the bundle arriving among them;
    // nullptr once the connection ended or a failure on this side dropped it.
    virtual const QZwireParser* reading() const = 0;
    // This side holds bytes the peer sent without having taken them up yet.
    virtual bool keepsBytesUnread() const = 0;
    // No reply went out, and nothing on this side holds back the peer's
    // bytes (memory, blocks on the workers): what has not come is the
    // peer's to send.
    virtual bool waitsOnPeer() const = 0;
    // Ends the connection of a peer that missed a bound, with a log line
    // that gives reason.
    virtual void closeFor(const std::string& reason) = 0;

protected:
    ~TimedReception() = default;
};

class ReceiveTimeBounds {
public:
    // A sender writes the moment it is connected, and what it writes before
    // and after the bundle is a few kilobytes, at most maxMessageTextLength
    // (4 MiB). On a slow LAN, a 1 Mbit/s link shared by a few senders, the
    // first bytes come within a second and even the longest text within
    // textSeconds; the bundle comes at hundreds of kilobytes a second. A
    // peer that falls short of these is not sending mail, but holding one
    // of the listener's places.
    //
    // Nothing arrived within this long after the connection was taken.
    static constexpr std::int32_t firstByteSeconds = 4;
    // Everything but the bundle, from being taken to the sender's close
    // after the reply, within this long.
    static constexpr std::int32_t textSeconds = 60;
    // And at this rate at least, from textWindowSeconds on, until the reply.
    static constexpr std::int64_t minimumTextBytesPerSecond = 1 << 10;
    static constexpr std::int32_t textWindowSeconds = 10;
    // The bundle brings at least this many bytes a second over each window.
    static constexpr std::int64_t minimumBundleBytesPerSecond = 16 << 10;
    static constexpr std::int32_t bundleWindowSeconds = 60;
    // And the whole of it within the time its announced length takes at
    // lanBytesPerSecond, after a window's start: a trickle just above the
    // minimum would hold a place for as long as a huge bundle lasts at it.

    // The bounds of conn, which owns them.
    explicit ReceiveTimeBounds(TimedReception& conn);

    // The connection was taken now: its first byte is due.
    void start(const std::weak_ptr<TimedReception>& self);
    // Counts the peer's time since the last note as text or bundle time.
    void noteTime(std::int64_t now);
    // bytes of the peer's were read; outside the bundle they count for the
    // text's rate.
    void read(std::size_t bytes);
    // Starts or ends a pause: this side holds bytes the peer sent, blocks
    // being opened or placed, or bytes left unread for want of memory.
    void notePause(std::int64_t now);
    // The time the connection kept the peer's bytes unread, from its start
    // to now, less the time its workers spent on bytes that brought less
    // than they cost, which is the peer's.
    std::int64_t pausedMilliseconds(std::int64_t now) const;
    // After an arrival read at now: the first byte came, or the bundle
    // began or ended. The time spent reading it is this side's.
    void arrived(std::int64_t now);
    // The connection has ended: no more checks.
    void stop();

private:
    std::int64_t chargedMilliseconds() const;
    // The clock of the peer's time: now, less the pauses so far.
    std::int64_t peerClock(std::int64_t now) const;
    bool inBundle() const;
    void scheduleTimeCheck();
    void checkTime();

    TimedReception& conn;
    Timer timeCheck;
    std::int64_t takenAt = 0;
    // The last note, on the peer's clock.
    std::int64_t notedAt = 0;
    // Time spent outside the bundle so far, and the bytes read meanwhile.
    std::int64_t textTime = 0;
    std::uint64_t textBytes = 0;
    bool anyArrival = false;
    bool bundleArriving = false;
    // When the pause under way began, and the pauses before it together.
    std::optional<std::int64_t> pausedSince;
    std::int64_t pausedTime = 0;
    // The workers' time on bytes that brought less than they cost, as last
    // noted.
    std::int64_t chargedTime = 0;
    // The current window of the bundle's rate, on the bundle's clock: its
    // start and the bundle's bytes then.
    std::int64_t windowStart = 0;
    std::uint64_t windowBytes = 0;
    // When the bundle must be whole, on its clock; none for one of no
    // announced length, which is a line's at most.
    std::optional<std::int64_t> bundleDeadline;
};

} // namespace velloq
