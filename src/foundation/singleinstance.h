#pragma once
// One running copy per user. The first copy holds an advisory lock on a file
// in a folder of the user's own and listens on a local socket beside it; a
// later copy finds the lock held and asks the first one, through the socket,
// to come to the front. The system drops the lock when its holder ends, even
// by a crash, so a stale file never keeps a new copy from starting.
#include <QLocalServer>

#include <filesystem>
#include <functional>
#include <string>

namespace velloq {

class SingleInstance {
public:
    // name tells the program apart from others that use the same folder; it
    // names the lock "<name>.lock" and the socket "<name>.socket".
    SingleInstance(std::filesystem::path folder, std::string name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another copy holds the lock; it has then been asked to come
    // to the front. False when this copy now holds the lock and listens for
    // later copies, or when the lock cannot be taken at all (a program that
    // cannot tell runs rather than refuse to start).
    bool anotherIsRunning();

    // Called in the first copy each time a later copy asks it to come to the front.
    std::function<void()> onBringToFront;

private:
    void listen();

    std::filesystem::path lockPath_;
    std::filesystem::path socketPath_;
    int lockFd_ = -1;
    QLocalServer server_;
};

} // namespace velloq
