// How a node fares under the attacks of a hostile LAN. The receiver (bob,
// 127.0.0.3) and the sender (ann, 127.0.0.2) are node runners; the attackers
// are sockets of this process.
//
// The places: strangers hold bob's connections, from 127.0.0.10 on:
//   slow:    sockets that each send one byte every 1.5 seconds;
//   reopen:  idle sockets that connect again as soon as they are closed;
//   bundle:  messages that announce a bundle of 1 GiB and bring 20 KiB a
//            second of it;
//   catalog: messages whose catalog is as long as a node takes, written as
//            fast as the node reads.
// Every kind but slow connects again as soon as it is closed. Each such phase
// lets the attackers settle for a few seconds, then has ann send messages and
// pings to bob one after the other while the attack goes on; it prints how
// many arrived and how long each took (from the command to ann's report),
// bob's processor use over the phase (a share of one core) and his peak
// resident memory, and how often the attackers had to connect again.
//
// Presence, with the network password on and runners of their own:
//   replay:  a message of ann's that bob never took, sent after bob's
//            restart from a stranger's address, where the stranger answers
//            every ping as ann: does ann move there, and where does bob's
//            next message to her go;
//   future:  a message of ann's dated 80 years ahead, sent from her
//            address; then ann really moves: how long until bob has her at
//            her new address and his mail reaches her;
//   bye:     a "bye" of ann's sent to bob from her address, plain (by a
//            stranger) or enciphered (a recording): how long bob shows her
//            off-line;
//   flood:   eight addresses send tiny distinct messages as fast as bob
//            answers, while bob's store holds mail for somebody off-line:
//            messages taken a second at the start and at the end, and bob's
//            processor use.
//
// The disk, bob placing what arrives in an auto-save folder:
//   placements: six senders drop a file each on bob at once, his data and
//            auto-save folders on a memory file system of 100 MiB, where
//            one file fits beside the disk reserve and six do not; bob
//            stores mail of his own meanwhile: how many files he took, the
//            least free space seen, and how much of his own mail he stored;
//   deep:    a peer with the password sends a catalog of 10 000 folders
//            inside one another with a file at the bottom, and cuts it in
//            the middle of the file, while bob may open 1 024 files: how many
//            levels are left in the auto-save folder, and after his restart.
//
//   attack_bench [--messages N] [--settle SECONDS] [--flood SECONDS]
//                [--store N] [--phases KEY,KEY...] [--runner PATH]
//
// Without --phases every phase runs; the keys are printed with the usage.
// Run it as root inside a network namespace of its own, with loopback up, and
// room for a thousand and more open files:
//   ulimit -n 4096; unshare -n sh -c 'ip link set lo up && exec build/release/bench/attack_bench'
#include "benchsupport.h"
#include "support/impostor.h"
#include "support/peersocket.h"
#include "support/smallfilesystem.h"

#include "bundle/attachmentscatalog.h"
#include "foundation/serializable.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qzwire.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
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
    Attack(Kind kind, const std::vector<std::string>& sources, int count, int port)
        : kind_(kind)
        , port_(port)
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

// What every phase is given.
struct Bench {
    std::string runnerPath;
    std::filesystem::path folder;
    int port = 0;
    int messages = 5;
    int settleSeconds = 5;
    int floodSeconds = 120;
    int storeMessages = 2000;
    int nextID = 1;
    // The runners of the places phases, started by the first of them.
    std::unique_ptr<Runner> ann;
    std::unique_ptr<Runner> bob;
    int folders = 0;

    std::filesystem::path newFolder(const std::string& name)
    {
        return folder / (name + "." + std::to_string(++folders));
    }
    std::unique_ptr<Runner> start(const std::string& name, const std::string& address,
                                  const std::filesystem::path& data, const QStringList& more = {}) const
    {
        return std::make_unique<Runner>(runnerPath, name, address, port, data, networkPassword, more);
    }
};

// Where the attackers of a places phase connect from.
enum class From { nobody, oneStranger, fiveStrangers, annsAddress };

std::vector<std::string> addressesOf(From from)
{
    switch (from) {
    case From::nobody: return {};
    case From::oneStranger: return {"127.0.0.10"};
    case From::fiveStrangers: return {"127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"};
    case From::annsAddress: return {senderAddress};
    }
    return {};
}

void placesPhase(Bench& b, Kind kind, From from, int count)
{
    if (!b.bob) {
        b.bob = std::make_unique<Runner>(b.runnerPath, "bob", receiverAddress, b.port, b.newFolder("bob"), "");
        b.ann = std::make_unique<Runner>(b.runnerPath, "ann", senderAddress, b.port, b.newFolder("ann"), "");
        b.ann->command({"know", "bob", receiverAddress});
        b.ann->waitFor({"known", "bob"});
    }
    Runner& ann = *b.ann;
    Runner& bob = *b.bob;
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
            attack = std::make_unique<Attack>(kind, addressesOf(from), count, b.port);
            std::this_thread::sleep_for(std::chrono::seconds(b.settleSeconds));
            held = attack->connected();
        }
        for (int i = 0; i < b.messages; ++i) {
            const std::string id = "m" + std::to_string(b.nextID++);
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
    if (count > 0)
        std::printf("  attackers connected after %d s: %d of %d; connections again: %ju\n", b.settleSeconds, held,
                    count, static_cast<std::uintmax_t>(reconnects));
    std::printf("  mail delivered %d of %d: %s\n", delivered, b.messages, spread(mailTimes).c_str());
    std::printf("  pings answered %d of %d: %s\n", answered, b.messages, spread(pingTimes).c_str());
    std::printf("  bob: %.0f %% of a core over %.1f s (event loop %.0f %%), peak memory %.1f MiB\n",
                100 * (cpuAfter.all - cpuBefore.all) / wall, wall,
                100 * (cpuAfter.eventLoop - cpuBefore.eventLoop) / wall, bob.peakMemoryMiB());
}

// The presence phases' addresses: a stranger's, and where ann moves.
const std::string strangerAddress = "127.0.0.20";
const std::string annsNewAddress = "127.0.0.4";

std::int64_t secondsNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// A message as the node named from writes it to bob, of type, dated date.
std::string messageOf(const std::string& from, const std::string& type, std::int64_t date, const std::string& id)
{
    using velloq::QZwire::textPair;
    using velloq::testing::typed;
    return textPair("plat", "lnx") + textPair("vers", "2.0") + textPair("fromFlags", "") + textPair("from", from)
           + textPair("type", type) + textPair("date", std::to_string(date))
           + textPair("to", typed(velloq::Variant(std::string("bob")))) + textPair("id", typed(velloq::Variant(id)))
           + std::string(velloq::QZwire::endLine);
}

// The message as it goes under the network key.
std::string enciphered(velloq::QZencryptionStandard& cipher, const std::string& message)
{
    return velloq::QZwire::cipherHeader(cipher) + velloq::QZwire::outgoingPiece(&cipher, message);
}

velloq::QZencryptionStandard& networkCipher()
{
    static velloq::QZencryptionStandard cipher(networkPassword);
    return cipher;
}

// bob's reply to bytes written from the address from; empty when none came.
std::string exchangeFrom(const std::string& from, int port, const std::string& bytes)
{
    const int fd = velloq::testing::connectAsPeer(receiverAddress, port, from, 30);
    if (fd < 0)
        return {};
    std::string reply;
    if (velloq::testing::sendAll(fd, bytes))
        reply = velloq::testing::replyOn(fd);
    ::close(fd);
    return reply;
}

std::string replyWord(const std::string& reply)
{
    return reply.empty() ? "no reply" : reply.front() == '+' ? "taken" : "refused";
}

Fields person(Runner& runner, const std::string& name)
{
    runner.command({"person", name});
    return runner.waitFor({"person", name});
}

std::string field(const Fields& fields, std::size_t at)
{
    return fields.size() > at ? fields[at] : std::string();
}

// Asks every 200 ms, up to limit seconds, until done holds; the seconds it
// took, or -1.
double secondsUntil(const std::function<bool()>& done, double limit)
{
    const auto start = Clock::now();
    while (seconds(Clock::now() - start) < limit) {
        if (done())
            return seconds(Clock::now() - start);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return -1;
}

std::string after(double took, double limit)
{
    char text[64];
    if (took < 0)
        std::snprintf(text, sizeof text, "not within %.0f s", limit);
    else
        std::snprintf(text, sizeof text, "after %.1f s", took);
    return text;
}

// What becomes of a message of bob's to ann now: the node sends only to
// people on-line, and mail for others waits.
std::string bobsNextMessage(Runner& bob, const std::string& id)
{
    const Fields ann = person(bob, "ann");
    if (field(ann, 3) != "1")
        return "waits (ann off-line at bob)";
    const auto sent = Clock::now();
    bob.command({"send", id, "ann", "a message for ann"});
    const std::string error = field(bob.waitFor({"finished", id, "ann"}), 3);
    char took[32];
    std::snprintf(took, sizeof took, " in %.1f s", seconds(Clock::now() - sent));
    return (error.empty() ? "delivered to " + field(ann, 2) : "failed (" + error + ")") + took;
}

// bob knows ann at her address and has had her answer to his ping.
void bobKnowsAnn(Runner& bob)
{
    bob.command({"know", "ann", senderAddress});
    bob.waitFor({"known", "ann"});
    bob.command({"ping", senderAddress});
    bob.waitFor({"pinged", senderAddress});
}

void replayPhase(Bench& b)
{
    const std::filesystem::path bobsFolder = b.newFolder("bob");
    auto bob = b.start("bob", receiverAddress, bobsFolder);
    {
        auto ann = b.start("ann", senderAddress, b.newFolder("ann"));
        bobKnowsAnn(*bob);
        ann->command({"know", "bob", receiverAddress});
        ann->waitFor({"known", "bob"});
        ann->command({"send", "r1", "bob", "before the restart"});
        ann->waitFor({"finished", "r1", "bob"});
    }
    // ann's machine is off; bob starts again.
    bob.reset();
    bob = b.start("bob", receiverAddress, bobsFolder);
    const std::string onRecord = field(person(*bob, "ann"), 2);
    if (onRecord.empty()) {
        bob->command({"know-off-line", "ann", senderAddress});
        bob->waitFor({"known", "ann"});
    }
    velloq::testing::Impostor stranger(strangerAddress, b.port, "ann");
    if (!stranger.listening())
        fail("the stranger cannot listen on " + strangerAddress);
    // An hour old, and never taken by bob.
    const std::string recording = enciphered(networkCipher(), messageOf("ann", "msg", secondsNow() - 3600, "r0"));
    const std::string reply = exchangeFrom(strangerAddress, b.port, recording);
    const double limit = 20;
    const double moved = secondsUntil([&] { return field(person(*bob, "ann"), 2) == strangerAddress; }, limit);
    const std::string next = bobsNextMessage(*bob, "r2");
    std::printf("  ann on record at bob after his restart: %s\n", onRecord.empty() ? "nobody" : onRecord.c_str());
    std::printf("  the recording: %s; ann moved to the stranger: %s\n", replyWord(reply).c_str(),
                ((moved < 0 ? "no, " : "yes, ") + after(moved, limit)).c_str());
    std::printf("  bob's next message to ann: %s; connections the stranger answered: %d\n", next.c_str(),
                stranger.answered());
}

void futurePhase(Bench& b)
{
    auto bob = b.start("bob", receiverAddress, b.newFolder("bob"));
    auto ann = b.start("ann", senderAddress, b.newFolder("ann"));
    bobKnowsAnn(*bob);
    constexpr std::int64_t eightyYears = 80LL * 365 * 24 * 3600;
    const std::string reply = exchangeFrom(
        senderAddress, b.port, enciphered(networkCipher(), messageOf("ann", "msg", secondsNow() + eightyYears, "f1")));
    // ann's machine takes another address; her first ping finds bob.
    ann.reset();
    ann = b.start("ann", annsNewAddress, b.newFolder("ann"));
    ann->command({"know", "bob", receiverAddress});
    ann->waitFor({"known", "bob"});
    ann->command({"ping", receiverAddress});
    ann->waitFor({"pinged", receiverAddress});
    const double limit = 60;
    const double found = secondsUntil([&] { return field(person(*bob, "ann"), 2) == annsNewAddress; }, limit);
    std::printf("  the message dated 80 years ahead: %s\n", replyWord(reply).c_str());
    std::printf("  ann's real move found: %s\n", after(found, limit).c_str());
    std::printf("  bob's next message to ann: %s\n", bobsNextMessage(*bob, "f2").c_str());
}

void byePhase(Bench& b, bool recorded)
{
    auto bob = b.start("bob", receiverAddress, b.newFolder("bob"));
    auto ann = b.start("ann", senderAddress, b.newFolder("ann"));
    bobKnowsAnn(*bob);
    const std::string bye = messageOf("ann", "bye", secondsNow(), "");
    const std::string reply = exchangeFrom(senderAddress, b.port, recorded ? enciphered(networkCipher(), bye) : bye);
    const double limit = 20;
    double offAt = -1;
    double onAgain = -1;
    const auto start = Clock::now();
    secondsUntil(
        [&] {
            const bool offLine = field(person(*bob, "ann"), 3) == "2";
            const double now = seconds(Clock::now() - start);
            if (offLine && offAt < 0)
                offAt = now;
            if (!offLine && offAt >= 0 && onAgain < 0)
                onAgain = now;
            return onAgain >= 0;
        },
        limit);
    std::printf("  the bye: %s; ann off-line at bob: ", replyWord(reply).c_str());
    if (offAt < 0)
        std::printf("never, over %.0f s\n", limit);
    else if (onAgain < 0)
        std::printf("from %.1f s, still after %.0f s\n", offAt, limit);
    else
        std::printf("for %.1f s\n", onAgain - offAt);
}

// Messages from one address as fast as bob answers them, each one new.
class Flooder {
public:
    Flooder(const std::string& address, const std::string& name, int port)
        : address_(address)
        , name_(name)
        , port_(port)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Flooder()
    {
        stop_ = true;
        thread_.join();
    }
    Flooder(const Flooder&) = delete;
    Flooder& operator=(const Flooder&) = delete;

    std::uint64_t taken() const { return taken_; }

private:
    void run()
    {
        velloq::QZencryptionStandard cipher(networkPassword);
        for (std::uint64_t n = 0; !stop_; ++n) {
            const std::string reply = exchangeFrom(
                address_, port_,
                enciphered(cipher, messageOf(name_, "msg", secondsNow(), name_ + "-" + std::to_string(n))));
            if (!reply.empty() && reply.front() == '+')
                ++taken_;
        }
    }

    std::string address_;
    std::string name_;
    int port_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> taken_{0};
    std::thread thread_;
};

void floodPhase(Bench& b)
{
    // Mail in bob's store for somebody off-line, kept past the flood's end:
    // a thousand messages going back at once would stall the flood.
    const QString keptSeconds = QString::number(b.floodSeconds + 3600);
    auto bob = b.start("bob", receiverAddress, b.newFolder("bob"), {"--messenger", keptSeconds});
    bob->command({"know-off-line", "carol", "127.0.0.9"});
    bob->waitFor({"known", "carol"});
    for (int i = 0; i < b.storeMessages; ++i)
        bob->command({"send", "s" + std::to_string(i), "carol", "waiting for carol"});
    for (int filed = 0; filed < b.storeMessages;)
        filed += static_cast<int>(bob->countLines({"filed"})) + (bob->waitFor({"filed"}), 1);
    const Runner::Cpu cpuBefore = bob->cpuSeconds();
    const auto start = Clock::now();
    std::vector<std::unique_ptr<Flooder>> flooders;
    for (int i = 0; i < 8; ++i)
        flooders.push_back(
            std::make_unique<Flooder>("127.0.0." + std::to_string(40 + i), "flood" + std::to_string(i), b.port));
    const auto takenNow = [&] {
        std::uint64_t taken = 0;
        for (const auto& f : flooders)
            taken += f->taken();
        return taken;
    };
    // Messages taken each second.
    std::vector<std::uint64_t> perSecond;
    for (std::uint64_t last = 0; seconds(Clock::now() - start) < b.floodSeconds;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // bob's lines are read, so that he never waits to write them.
        bob->countLines({"message"});
        const std::uint64_t taken = takenNow();
        perSecond.push_back(taken - last);
        last = taken;
    }
    const std::uint64_t taken = takenNow();
    flooders.clear();
    const double wall = seconds(Clock::now() - start);
    const Runner::Cpu cpuAfter = bob->cpuSeconds();
    const auto rate = [&](std::size_t from, std::size_t to) {
        std::uint64_t sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum += perSecond[i];
        return static_cast<double>(sum) / static_cast<double>(std::max<std::size_t>(to - from, 1));
    };
    const std::size_t window = std::min<std::size_t>(10, perSecond.size());
    std::printf("  bob's store: %d messages for carol, off-line\n", b.storeMessages);
    std::printf("  messages taken a second: %.0f over the first %zu s, %.0f over the last %zu s; %ju in all\n",
                rate(0, window), window, rate(perSecond.size() - window, perSecond.size()), window,
                static_cast<std::uintmax_t>(taken));
    std::printf("  bob: %.0f %% of a core over %.1f s (event loop %.0f %%), peak memory %.1f MiB\n",
                100 * (cpuAfter.all - cpuBefore.all) / wall, wall,
                100 * (cpuAfter.eventLoop - cpuBefore.eventLoop) / wall, bob->peakMemoryMiB());
}

// The free bytes of the file system of path.
std::uint64_t freeBytes(const std::filesystem::path& path)
{
    struct statvfs disk {};
    if (::statvfs(path.c_str(), &disk) != 0)
        return 0;
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

double mebibytes(std::uint64_t bytes)
{
    return static_cast<double>(bytes) / (1 << 20);
}

void placementsPhase(Bench& b)
{
    const std::filesystem::path disk = b.newFolder("disk");
    velloq::testing::SmallFileSystem small(disk, "100m");
    if (!small.mounted()) {
        std::printf("  skipped: %s\n", small.why().c_str());
        return;
    }
    const std::filesystem::path autoSave = disk / "autosave";
    std::filesystem::create_directories(autoSave);
    auto bob = b.start("bob", receiverAddress, disk / "bob",
                       {"--messenger", "600", "--autosave", QString::fromStdString(autoSave.string())});
    bob->command({"know-off-line", "carol", "127.0.0.9"});
    bob->waitFor({"known", "carol"});
    // Bytes that do not deflate, so that each file takes its whole size.
    constexpr std::size_t fileBytes = 30u << 20;
    const std::filesystem::path payload = b.newFolder("payload");
    {
        std::mt19937_64 random(34);
        std::string bytes(fileBytes, '\0');
        for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
            const std::uint64_t word = random();
            std::memcpy(bytes.data() + at, &word, 8);
        }
        std::ofstream(payload, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    constexpr int senders = 6;
    std::vector<std::unique_ptr<Runner>> from;
    for (int i = 0; i < senders; ++i) {
        from.push_back(b.start("sender" + std::to_string(i), "127.0.0." + std::to_string(30 + i), b.newFolder("sender"),
                               {"--compress", "0"}));
        from.back()->command({"know", "bob", receiverAddress});
        from.back()->waitFor({"known", "bob"});
    }
    const std::uint64_t freeBefore = freeBytes(disk);
    std::uint64_t lowest = freeBefore;
    int ownMail = 0;
    auto lastMail = Clock::now();
    const auto meanwhile = [&] {
        lowest = std::min(lowest, freeBytes(disk));
        if (Clock::now() - lastMail >= std::chrono::milliseconds(100)) {
            lastMail = Clock::now();
            bob->command({"send", "own" + std::to_string(++ownMail), "carol", "bob's own mail"});
        }
    };
    for (int i = 0; i < senders; ++i)
        from[static_cast<std::size_t>(i)]->command(
            {"attach", "p" + std::to_string(i), "bob", "a file", payload.string()});
    int taken = 0;
    for (int i = 0; i < senders; ++i) {
        const Fields finished =
            from[static_cast<std::size_t>(i)]->waitFor({"finished", "p" + std::to_string(i), "bob"}, meanwhile);
        taken += finished.size() < 4 || finished[3].empty() ? 1 : 0;
    }
    // bob's last mail is on record a moment later; what he told the user
    // meanwhile is counted, not taken for the bench's failure.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::size_t alerts = bob->countLines({"alert"});
    std::size_t stored = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(disk / "bob" / "envelopes", ec))
        stored += entry.path().filename().string().starts_with("own") ? 1 : 0;
    std::printf("  files of %.0f MiB taken: %d of %d; free space %.1f MiB before, least seen %.1f MiB\n",
                mebibytes(fileBytes), taken, senders, mebibytes(freeBefore), mebibytes(lowest));
    std::printf("  bob's own mail stored meanwhile: %zu of %d; alerts: %zu\n", stored, ownMail, alerts);
    from.clear();
    bob.reset();
}

// How many folders lie one inside the other under folder: the longest
// chain, followed one open folder at a time, as no path to the bottom fits
// in a path name.
int levelsUnder(const std::filesystem::path& folder)
{
    int levels = 0;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0) {
        DIR* entries = ::fdopendir(fd);
        if (!entries) {
            ::close(fd);
            break;
        }
        int next = -1;
        while (const dirent* entry = ::readdir(entries)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            next = ::openat(::dirfd(entries), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next >= 0)
                break;
        }
        ::closedir(entries);
        fd = next;
        levels += fd >= 0 ? 1 : 0;
    }
    return levels;
}

// A message whose catalog holds folders levels deep with a file
// of fileBytes at the bottom, its bundle cut after half the file.
std::string deepMessageHead(int levels, std::uint64_t fileBytes)
{
    velloq::attachmentsCatalog catalog;
    const auto set = [&](const std::string& key, const std::string& value) { catalog.catalog->setValue(key, value); };
    set("count", std::to_string(levels + 1));
    for (int i = 0; i <= levels; ++i) {
        const std::string item = std::to_string(i);
        set("name" + item, QByteArray(i < levels ? "d" : "f").toBase64().toStdString());
        if (i > 0)
            set("folderID" + item, std::to_string(i - 1));
        // Dated as a sender dates its items, in seconds since 1904.
        set("created" + item, "3900000000");
        set("modified" + item, "3900000000");
        if (i < levels) {
            set("size" + item, std::string());
            continue;
        }
        set("size" + item, std::to_string(fileBytes));
        set("offset" + item, "0");
        set("bundle_len" + item, std::to_string(fileBytes));
        set("encoding" + item, "none");
    }
    using velloq::QZwire::textPair;
    return textPair("plat", "lnx") + textPair("vers", "2.0") + textPair("fromFlags", "") + textPair("from", "mallory")
           + textPair("type", "msg") + textPair("date", std::to_string(secondsNow()))
           + textPair("encsCat", catalog.serialize()) + velloq::QZwire::filePairHead("encs", fileBytes);
}

void deepPhase(Bench& b)
{
    constexpr int levels = 10000;
    constexpr std::uint64_t fileBytes = 1u << 20;
    const std::filesystem::path bobsFolder = b.newFolder("bob");
    const std::filesystem::path autoSave = b.newFolder("autosave");
    std::filesystem::create_directories(autoSave);
    const QStringList options{"--autosave", QString::fromStdString(autoSave.string())};
    // bob may open as many files as a desktop session lets him.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit desktop{1024, limit.rlim_max};
    const auto startBob = [&] {
        ::setrlimit(RLIMIT_NOFILE, &desktop);
        auto bob = b.start("bob", receiverAddress, bobsFolder, options);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        return bob;
    };
    auto bob = startBob();
    const int fd = velloq::testing::connectAsPeer(receiverAddress, b.port, strangerAddress, 30);
    if (fd < 0) {
        std::printf("  bob could not be reached\n");
        return;
    }
    // With the password, as a peer that has it writes.
    const bool sent = velloq::testing::sendAll(
        fd, enciphered(networkCipher(), deepMessageHead(levels, fileBytes) + std::string(fileBytes / 2, 'b')));
    // bob has read what came before the cut once he answers another.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ::close(fd);
    bob->command({"ping", senderAddress});
    bob->waitFor({"pinged", senderAddress});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int cut = levelsUnder(autoSave);
    bob.reset();
    bob = startBob();
    bob->command({"ping", senderAddress});
    bob->waitFor({"pinged", senderAddress});
    const int restarted = levelsUnder(autoSave);
    std::printf("  catalog %s; levels in the auto-save folder after the cut: %d, after bob's restart: %d\n",
                sent ? "sent" : "not taken whole", cut, restarted);
    bob.reset();
    // Deeper than a path name reaches: rm goes down one open folder at a time.
    const std::string remove = "rm -rf -- '" + autoSave.string() + "'";
    if (std::system(remove.c_str()) != 0)
        std::printf("  could not delete %s\n", autoSave.c_str());
}

struct Phase {
    // Names the phase in --phases.
    std::string key;
    std::string title;
    std::function<void(Bench&)> run;
};

Phase places(std::string key, std::string title, Kind kind, From from, int count)
{
    return {std::move(key), std::move(title), [=](Bench& b) { placesPhase(b, kind, from, count); }};
}

const std::vector<Phase>& phases()
{
    static const std::vector<Phase> all{
        places("none", "no attack", Kind::slow, From::nobody, 0),
        places("slow-one", "20 slow sockets from one address", Kind::slow, From::oneStranger, 20),
        places("slow-five", "20 slow sockets from five addresses", Kind::slow, From::fiveStrangers, 20),
        places("reopen-200-one", "200 reopening idle sockets from one address", Kind::reopen, From::oneStranger, 200),
        places("reopen-200-five", "200 reopening idle sockets from five addresses", Kind::reopen, From::fiveStrangers,
               200),
        // More than the node keeps waiting: the rest are closed and come back.
        places("reopen-1000-one", "1000 reopening idle sockets from one address", Kind::reopen, From::oneStranger,
               1000),
        places("bundles-five", "10 bundles of 1 GiB at 20 KiB/s from five addresses", Kind::bundle, From::fiveStrangers,
               10),
        places("bundles-anns", "2 bundles of 1 GiB at 20 KiB/s from ann's own address", Kind::bundle, From::annsAddress,
               2),
        places("reopen-20-anns", "20 reopening idle sockets from ann's own address", Kind::reopen, From::annsAddress,
               20),
        places("catalogs-five", "10 longest catalogs from five addresses", Kind::catalog, From::fiveStrangers, 10),
        {"replay", "a message of ann's replayed by a stranger after bob's restart", replayPhase},
        {"future", "a message of ann's dated 80 years ahead, then her real move", futurePhase},
        {"bye-plain", "a plain \"bye\" of ann's from her address", [](Bench& b) { byePhase(b, false); }},
        {"bye-recorded", "a recorded \"bye\" of ann's from her address", [](Bench& b) { byePhase(b, true); }},
        {"flood", "tiny distinct messages from eight addresses", floodPhase},
        {"placements", "six files dropped at once on a disk with room for one", placementsPhase},
        {"deep", "a catalog of 10 000 folders deep, cut in the middle of its file", deepPhase},
    };
    return all;
}

double loadAverage()
{
    double load = 0;
    FILE* file = std::fopen("/proc/loadavg", "r");
    if (file) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

void run(Bench& b, const std::set<std::string>& chosen)
{
    b.folder = std::filesystem::temp_directory_path() / ("attack_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(b.folder);
    b.port = freePort();
    for (const Phase& phase : phases()) {
        if (!chosen.empty() && !chosen.contains(phase.key))
            continue;
        std::printf("%s [%s] (load %.1f)\n", phase.title.c_str(), phase.key.c_str(), loadAverage());
        std::fflush(stdout);
        phase.run(b);
        std::fflush(stdout);
    }
    b.ann.reset();
    b.bob.reset();
    std::filesystem::remove_all(b.folder);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Bench bench;
    bench.runnerPath = VELLOQ_NODERUNNER;
    std::set<std::string> chosen;
    bool understood = readOptionPairs(argc, argv, [&](const std::string& option, const std::string& value) {
        if (option == "--messages")
            bench.messages = std::atoi(value.c_str());
        else if (option == "--settle")
            bench.settleSeconds = std::atoi(value.c_str());
        else if (option == "--flood")
            bench.floodSeconds = std::atoi(value.c_str());
        else if (option == "--store")
            bench.storeMessages = std::atoi(value.c_str());
        else if (option == "--runner")
            bench.runnerPath = value;
        else if (option == "--phases") {
            std::istringstream keys(value);
            for (std::string key; std::getline(keys, key, ',');)
                chosen.insert(key);
        } else
            return false;
        return true;
    });
    for (const std::string& key : chosen)
        understood = understood && std::ranges::any_of(phases(), [&](const Phase& p) { return p.key == key; });
    if (!understood || bench.messages < 1 || bench.settleSeconds < 0 || bench.floodSeconds < 10) {
        std::fprintf(stderr,
                     "usage: %s [--messages N] [--settle SECONDS] [--flood SECONDS] [--store N]\n"
                     "       [--phases KEY,KEY...] [--runner PATH]\nphases:",
                     argv[0]);
        for (const Phase& phase : phases())
            std::fprintf(stderr, " %s", phase.key.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    try {
        run(bench, chosen);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "attack_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
