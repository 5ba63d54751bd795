/*
 * Pushes a file stretch into a socket in a loop until the stretch is used up, the socket is full
 * or a call fails. The offset and length left stay in the object, so a later send resumes where
 * this one stopped. A full socket switches on the notifier, whose signal reaches the owner through
 * roomAgain.
 */
#include "transport/filestretchsender.h"

#include "platform/streams.h"

#include <sys/sendfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velloq {
namespace {

// The most one call hands the socket: the system takes no more than the
// socket's buffer holds anyway.
constexpr std::uint64_t largestCall = std::uint64_t{1} << 30;

// Failures of the socket, as opposed to the file's.
bool socketFailure(int error)
{
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ETIMEDOUT || error == EHOSTUNREACH
           || error == ENETUNREACH || error == EBADF;
}

} // namespace

FileStretchSender::FileStretchSender(int to, FileStretch what, std::function<void()> roomAgain)
    : socket(to)
    , stretch(std::move(what))
    , room(static_cast<qintptr>(to), QSocketNotifier::Write)
{
    room.setEnabled(false);
    QObject::connect(&room, &QSocketNotifier::activated, &room, [this, roomAgain = std::move(roomAgain)] {
        // Left on, the notifier would fire at every pass of the event loop while the socket has
        // room.
        room.setEnabled(false);
        roomAgain();
    });
}

FileStretchSender::Turn FileStretchSender::send()
{
    Turn turn;
    while (stretch.length > 0) {
        auto at = static_cast<off_t>(stretch.offset);
        const ssize_t n = ::sendfile(socket, stretch.file->descriptor(), &at, std::min(stretch.length, largestCall));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            room.setEnabled(true);
            return turn;
        }
        if (n < 0) {
            turn.state = socketFailure(errno) ? State::ConnectionFailed : State::FileFailed;
            turn.failure = "cannot send " + std::to_string(stretch.length) + " bytes of "
                           + stretch.file->path().string() + " from byte " + std::to_string(stretch.offset) + ": "
                           + std::strerror(errno);
            return turn;
        }
        // The count asked for is above 0 here, so 0 means the file has no bytes at this offset.
        if (n == 0) {
            turn.state = State::FileFailed;
            turn.failure = fileCameUpShort;
            return turn;
        }
        // If 300 of 1000 bytes at offset 50 go, offset 350 and length 700 remain for the next
        // pass.
        stretch.offset += static_cast<std::uint64_t>(n);
        stretch.length -= static_cast<std::uint64_t>(n);
        turn.sent += static_cast<std::uint64_t>(n);
    }
    turn.state = State::Done;
    return turn;
}

} // namespace velloq
