#pragma once
// Sends one stretch of a file on a connected socket (sendfile): the system
// hands the file's pages in its cache to the socket, so the bytes are
// neither read into the program nor copied by it. When the socket is full
// it watches for room with a notifier of its own, which the socket's owner
// must not need meanwhile: nothing else is written to the socket while a
// stretch is being sent.
#include "transport/filestretch.h"

#include <QSocketNotifier>

#include <cstdint>
#include <functional>
#include <string>

namespace velloq {

class FileStretchSender {
public:
    enum class State {
        // The socket is full: roomAgain is called when it has room.
        Waiting,
        // The whole stretch went.
        Done,
        // The file could not give the stretch whole (failure says why).
        FileFailed,
        // The connection failed (failure says why).
        ConnectionFailed,
    };
    struct Turn {
        // The bytes the system took in this turn.
        std::uint64_t sent = 0;
        State state = State::Waiting;
        std::string failure;
    };

    FileStretchSender(int socket, FileStretch stretch, std::function<void()> roomAgain);
    FileStretchSender(const FileStretchSender&) = delete;
    FileStretchSender& operator=(const FileStretchSender&) = delete;

    // Hands the socket what it takes now.
    Turn send();
    // The bytes of the stretch not sent yet.
    std::uint64_t left() const { return stretch.length; }
    // The stretch's call for a failure of its file.
    std::function<void(const std::string&)> takeFailed() { return std::move(stretch.failed); }

private:
    int socket;
    FileStretch stretch;
    QSocketNotifier room;
};

} // namespace velloq
