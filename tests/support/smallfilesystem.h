#pragma once
// A memory file system of a few pages (or of the size asked) at a folder, seen by the calling
// thread alone (the event loop's, where every file of an in-process node is
// written) and by the node runners it starts: it is mounted in a mount
// namespace of that thread's own, never in the machine's.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace velloq::testing {

class SmallFileSystem {
public:
    // size as tmpfs takes it ("256k", "80m"); it costs memory only as it fills.
    explicit SmallFileSystem(const std::filesystem::path& folder, const std::string& size = "256k")
        : folder_(folder)
    {
        std::filesystem::create_directories(folder_);
        // Mounts made here must not reach the machine's own namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return;
        }
        const std::string options = "size=" + size + ",mode=0700";
        if (::mount("velloq-test", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = std::string("cannot mount a memory file system: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

    // Takes every free byte; true when the file system is full.
    bool fill()
    {
        const int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {}
        const bool full = errno == ENOSPC;
        // Whatever a partial block left.
        while (::write(fd, block.data(), 1) > 0) {}
        ::close(fd);
        return full;
    }
    // Takes the free bytes but about bytes of them (to within a page); true
    // when it could.
    bool fillLeaving(std::uint64_t bytes)
    {
        struct statvfs status {};
        if (::statvfs(folder_.c_str(), &status) != 0 || status.f_bavail * status.f_frsize < bytes)
            return false;
        const int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const bool taken = ::posix_fallocate(fd, 0, static_cast<off_t>(status.f_bavail * status.f_frsize - bytes)) == 0;
        ::close(fd);
        return taken;
    }
    void makeRoom() { std::filesystem::remove(folder_ / "filler"); }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace velloq::testing
