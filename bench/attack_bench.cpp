// How a node's mail and pings fare while strangers hold its connections. The
// receiver (bob, 127.0.0.3) and the sender (ann, 127.0.0.2) are node
// runners; the attackers are sockets of this process, from 127.0.0.10 on:
//
//   slow:    sockets that each send one byte every 1.5 seconds;
//   reopen:  idle sockets that connect again as soon as they are closed;
//   bundle:  messages that announce a bundle of 1 GiB and bring 20 KiB a
//            second of it;
//   catalog: messages whose catalog is as long as a node takes, written as
//            fast as the node reads.
// Every kind but slow connects again as soon as it is closed.
//
// Each phase runs one kind from one address and then from five (and last,
// more reopening sockets than the node keeps waiting; then bundles and idle
// sockets from ann's own address, a shared one, and catalogs), lets the
// attackers settle for a few seconds, then has ann send messages and pings
// to bob one after the other while the attack goes on. It prints, for each
// phase, how many arrived and how long each took (from the command to ann's
// report), bob's processor use over the phase (a share of one core) and his
// peak resident memory, and how often the attackers had to connect again.
//
//   attack_bench [--messages N] [--settle SECONDS] [--runner PATH]
//
// Run it as root inside a network namespace of its own, with loopback up, and
// room for a thousand and more open files:
//   ulimit -n 4096; unshare -n sh -c 'ip link set lo up && exec build/dev/bench/attack_bench'
#include "benchsupport.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace velloq::bench;

enum class Kind { slow, reopen, bundle, catalog };

// The beginning of a message from a stranger, up to the pair that it then
// writes on and on.
std::string strangerMessageHead(Kind kind)
{
    std::string head;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"plat", "lnx"},
                                     {"vers", "2.0"},
                                     {"fromFlags", ""},
                                     {"from", "mallory"},
                                     {"type", "msg"},
                                     {"date", "3900000000"}})
        head += key + "\r\n" + value + "\r\n";
    return head + (kind == Kind::bundle ? "encs.1073741824\r\n" : "encsCat\r\ncount.1500000");
}

constexpr std::size_t bundleBytesPerSecond = 20 << 10;
// Just below the longest catalog text a node takes from a peer.
constexpr std::size_t catalogBytes = (48u << 20) - (1u << 20);
constexpr std::size_t catalogNameLength = 30;

// The attacking sockets, driven by a thread of their own until destroyed.
class Attack {
public:
    Attack(Kind kind, const std::vector<std::string>& sources, int count, int port) : kind_(kind), port_(port)
    {
        for (int i = 0; i < count; ++i)
            sockets_.push_back({sources[static_cast<std::size_t>(i) % sources.size()], -1, false, Clock::now(), {}, 0});
        thread_ = std::thread([this] { run(); });
    }
    ~Attack()
    {
        stop_ = true;
        thread_.join();
        for (const Socket& s : sockets_)
            if (s.fd >= 0)
                ::close(s.fd);
    }

    std::uint64_t reconnects() const { return reconnects_; }
    // Sockets connected right now.
    int connected() const { return connected_; }

private:
    struct Socket {
        std::string source;
        int fd;
        bool open;
        Clock::time_point nextByte;
        // What is still to be written at once, and the bytes of the message
        // written so far.
        std::string pending;
        std::size_t written;
    };

    // Writes what is pending as far as the socket takes it; false once the
    // connection is gone.
    static bool writePending(Socket& s)
    {
        while (!s.pending.empty()) {
            const ssize_t n = ::send(s.fd, s.pending.data(), s.pending.size(), MSG_NOSIGNAL);
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK;
            s.pending.erase(0, static_cast<std::size_t>(n));
            s.written += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The next bytes of a bundle or catalog writer.
    void writeOn(Socket& s, Clock::time_point now)
    {
        if (kind_ == Kind::bundle && s.pending.empty() && now >= s.nextByte) {
            // A twentieth of a second's bytes every twentieth of a second.
            s.pending.assign(bundleBytesPerSecond / 20, 'b');
            s.nextByte = now + std::chrono::milliseconds(50);
        }
        while (kind_ == Kind::catalog && s.pending.empty() && s.written < catalogBytes) {
            while (s.pending.size() < (64u << 10)) {
                // Long names, so that the text and the count of entries reach
                // their bounds together.
                const std::string number = std::to_string(s.written + s.pending.size());
                s.pending += ":k" + std::string(catalogNameLength - number.size(), '0') + number + ".v";
            }
            if (!writePending(s))
                return;
        }
    }

    void reopen(Socket& s)
    {
        if (s.fd >= 0) {
            ::close(s.fd);
            ++reconnects_;
        }
        s.open = false;
        s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const sockaddr_in from = socketAddress(s.source, 0);
        const sockaddr_in to = socketAddress(receiverAddress, port_);
        ::bind(s.fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        ::connect(s.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        s.nextByte = Clock::now() + std::chrono::milliseconds(kind_ == Kind::bundle ? 0 : 1500);
        s.pending = kind_ == Kind::bundle || kind_ == Kind::catalog ? strangerMessageHead(kind_) : std::string();
        s.written = 0;
    }

    void run()
    {
        for (Socket& s : sockets_)
            reopen(s);
        std::vector<pollfd> fds(sockets_.size());
        while (!stop_) {
            for (std::size_t i = 0; i < sockets_.size(); ++i)
                fds[i] = {sockets_[i].fd,
                          static_cast<short>(POLLIN | (sockets_[i].open && sockets_[i].pending.empty() ? 0 : POLLOUT)),
                          0};
            ::poll(fds.data(), fds.size(), 50);
            const auto now = Clock::now();
            int connectedNow = 0;
            for (std::size_t i = 0; i < sockets_.size(); ++i) {
                Socket& s = sockets_[i];
                const short got = fds[i].revents;
                if ((got & (POLLERR | POLLHUP)) != 0) {
                    reopen(s);
                    continue;
                }
                if ((got & POLLIN) != 0) {
                    char buffer[512];
                    const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        reopen(s);
                        continue;
                    }
                }
                if (!s.open && (got & POLLOUT) != 0)
                    s.open = true;
                if (s.open) {
                    writeOn(s, now);
                    if (!writePending(s)) {
                        reopen(s);
                        continue;
                    }
                }
                if (s.open && kind_ == Kind::slow && now >= s.nextByte) {
                    if (::send(s.fd, "x", 1, MSG_NOSIGNAL) != 1) {
                        reopen(s);
                        continue;
                    }
                    s.nextByte = now + std::chrono::milliseconds(1500);
                }
                connectedNow += s.open ? 1 : 0;
            }
            connected_ = connectedNow;
        }
    }

    Kind kind_;
    int port_;
    std::vector<Socket> sockets_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> reconnects_{0};
    std::atomic<int> connected_{0};
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

std::string spread(std::vector<double> times)
{
    if (times.empty())
        return "-";
    std::sort(times.begin(), times.end());
    char text[96];
    std::snprintf(text, sizeof text, "min %.2f s, median %.2f s, max %.2f s", times.front(), times[times.size() / 2],
                  times.back());
    return text;
}

void phase(const std::string& title, Kind kind, const std::vector<std::string>& sources, int count, Runner& ann,
           Runner& bob, int port, int messages, int settleSeconds, int& nextID)
{
    const auto start = Clock::now();
    const Runner::Cpu cpuBefore = bob.cpuSeconds();
    std::uint64_t reconnects = 0;
    int held = 0;
    std::vector<double> mailTimes;
    std::vector<double> pingTimes;
    int delivered = 0;
    int answered = 0;
    {
        std::unique_ptr<Attack> attack;
        if (count > 0) {
            attack = std::make_unique<Attack>(kind, sources, count, port);
            std::this_thread::sleep_for(std::chrono::seconds(settleSeconds));
            held = attack->connected();
        }
        for (int i = 0; i < messages; ++i) {
            const std::string id = "m" + std::to_string(nextID++);
            const auto sent = Clock::now();
            ann.command({"send", id, "bob", "a message under attack"});
            const Fields finished = ann.waitFor({"finished", id, "bob"});
            mailTimes.push_back(seconds(Clock::now() - sent));
            delivered += finished.size() < 4 || finished[3].empty() ? 1 : 0;
            // A failure marks bob off-line at ann's: know him again.
            ann.command({"know", "bob", receiverAddress});
            ann.waitFor({"known", "bob"});

            const auto pinged = Clock::now();
            ann.command({"ping", receiverAddress});
            const Fields answer = ann.waitFor({"pinged", receiverAddress});
            pingTimes.push_back(seconds(Clock::now() - pinged));
            answered += answer.size() >= 3 && answer[2] == "bob" ? 1 : 0;
        }
        if (attack)
            reconnects = attack->reconnects();
    }
    const double wall = seconds(Clock::now() - start);
    const Runner::Cpu cpuAfter = bob.cpuSeconds();
    std::printf("%s\n", title.c_str());
    if (count > 0)
        std::printf("  attackers connected after %d s: %d of %d; connections again: %ju\n", settleSeconds, held, count,
                    static_cast<std::uintmax_t>(reconnects));
    std::printf("  mail delivered %d of %d: %s\n", delivered, messages, spread(mailTimes).c_str());
    std::printf("  pings answered %d of %d: %s\n", answered, messages, spread(pingTimes).c_str());
    std::printf("  bob: %.0f %% of a core over %.1f s (event loop %.0f %%), peak memory %.1f MiB\n",
                100 * (cpuAfter.all - cpuBefore.all) / wall, wall,
                100 * (cpuAfter.eventLoop - cpuBefore.eventLoop) / wall, bob.peakMemoryMiB());
    std::fflush(stdout);
}

void run(int messages, int settleSeconds, const std::string& runnerPath)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("attack_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const int port = freePort();
    Runner bob(runnerPath, "bob", receiverAddress, port, folder / "bob", "");
    Runner ann(runnerPath, "ann", senderAddress, port, folder / "ann", "");
    ann.command({"know", "bob", receiverAddress});
    ann.waitFor({"known", "bob"});

    const std::vector<std::string> one{"127.0.0.10"};
    const std::vector<std::string> five{"127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"};
    int nextID = 1;
    phase("no attack", Kind::slow, one, 0, ann, bob, port, messages, settleSeconds, nextID);
    phase("20 slow sockets from one address", Kind::slow, one, 20, ann, bob, port, messages, settleSeconds, nextID);
    phase("20 slow sockets from five addresses", Kind::slow, five, 20, ann, bob, port, messages, settleSeconds, nextID);
    phase("200 reopening idle sockets from one address", Kind::reopen, one, 200, ann, bob, port, messages,
          settleSeconds, nextID);
    phase("200 reopening idle sockets from five addresses", Kind::reopen, five, 200, ann, bob, port, messages,
          settleSeconds, nextID);
    // More than the node keeps waiting: the rest are closed and come back.
    phase("1000 reopening idle sockets from one address", Kind::reopen, one, 1000, ann, bob, port, messages,
          settleSeconds, nextID);
    const std::vector<std::string> anns{senderAddress};
    phase("10 bundles of 1 GiB at 20 KiB/s from five addresses", Kind::bundle, five, 10, ann, bob, port, messages,
          settleSeconds, nextID);
    phase("2 bundles of 1 GiB at 20 KiB/s from ann's own address", Kind::bundle, anns, 2, ann, bob, port, messages,
          settleSeconds, nextID);
    phase("20 reopening idle sockets from ann's own address", Kind::reopen, anns, 20, ann, bob, port, messages,
          settleSeconds, nextID);
    phase("10 longest catalogs from five addresses", Kind::catalog, five, 10, ann, bob, port, messages, settleSeconds,
          nextID);
    std::filesystem::remove_all(folder);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int messages = 5;
    int settleSeconds = 5;
    std::string runnerPath = VELLOQ_NODERUNNER;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--messages")
            messages = std::atoi(argv[i + 1]);
        else if (option == "--settle")
            settleSeconds = std::atoi(argv[i + 1]);
        else if (option == "--runner")
            runnerPath = argv[i + 1];
        else
            argc = 0;
    }
    if (argc % 2 == 0 || messages < 1 || settleSeconds < 0) {
        std::fprintf(stderr, "usage: %s [--messages N] [--settle SECONDS] [--runner PATH]\n", argv[0]);
        return 2;
    }
    try {
        run(messages, settleSeconds, runnerPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "attack_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
