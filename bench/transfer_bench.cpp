// How fast one node sends a large bundle to another, against a plain socket
// copy of the same file, and how much memory each node needs meanwhile. Each
// node runs in a process of its own (the node runner), the sender on
// 127.0.0.2 and the receiver on 127.0.0.3; the bundle is a sparse file in a
// temporary folder, so reading it costs no disk.
//
//   transfer_bench [--size BYTES] [--rounds N] [--cores all|two|both] [--runner PATH]
//
// After one unmeasured warm-up of each kind, it runs rounds of a socket copy,
// a plain node send and an enciphered node send, one after the other, and
// prints MB/s (10^6 bytes a second, from the send command until the receiver
// has the whole bundle on disk) for each, the share of the socket copy of
// the same round, the median and the best of each, and each node's peak
// resident memory (VmHWM). With two cores it does the same pinned to two of
// the cores it may use (as under taskset); the node runners it starts are
// pinned with it. The load average before and after tells how busy the
// machine was, and the system's TCP settings (its congestion control, its
// room for received bytes) what the loopback carries hang on.
#include "benchsupport.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velloq::bench;

// The processor time this process has used so far, all its threads.
double ownCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Copy {
    Clock::duration took;
    double cpu = 0;
};

// The baseline: the file read in chunks and written to a socket, the bytes
// read from the other end and written to a file, as a plain copy program
// does it. The time runs from the connect until the copy is closed.
Copy socketCopy(const std::filesystem::path& source, const std::filesystem::path& target, int port)
{
    constexpr std::size_t chunk = std::size_t{256} * 1024;
    const int listener = listenForBaseline(port);

    const double cpu = ownCpuSeconds();
    std::thread receiver([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> buffer(chunk);
        ssize_t got;
        while ((got = ::read(connection, buffer.data(), buffer.size())) > 0)
            if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got)
                break;
        ::close(out);
        ::close(connection);
    });

    const auto start = Clock::now();
    const int connection = connectToBaseline(port);
    const int in = ::open(source.c_str(), O_RDONLY);
    std::vector<char> buffer(chunk);
    ssize_t got;
    while ((got = ::read(in, buffer.data(), buffer.size())) > 0) {
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t n = ::write(connection, buffer.data() + sent, static_cast<std::size_t>(got - sent));
            if (n <= 0)
                fail("the baseline copy broke off");
            sent += n;
        }
    }
    ::close(in);
    ::shutdown(connection, SHUT_WR);
    receiver.join();
    const auto took = Clock::now() - start;
    ::close(connection);
    ::close(listener);
    if (std::filesystem::file_size(target) != std::filesystem::file_size(source))
        fail("the baseline copy lost bytes");
    return {took, ownCpuSeconds() - cpu};
}

struct NodeSend {
    Clock::duration took;
    double senderPeakMiB = 0;
    double receiverPeakMiB = 0;
    // Processor time used during the send: all threads, and the event loop's.
    Runner::Cpu senderCpu;
    Runner::Cpu receiverCpu;
};

NodeSend nodeSend(const std::string& runnerPath, const std::filesystem::path& source,
                  const std::filesystem::path& folder, int port, const std::string& password)
{
    Runner receiver(runnerPath, "bob", receiverAddress, port, folder / "bob", password);
    Runner sender(runnerPath, "ann", senderAddress, port, folder / "ann", password);
    sender.command({"know", "bob", receiverAddress});
    sender.waitFor({"known", "bob"});

    ::sync();
    const Runner::Cpu senderCpu = sender.cpuSeconds();
    const Runner::Cpu receiverCpu = receiver.cpuSeconds();
    const auto start = Clock::now();
    sender.command({"send", "b1", "bob", "the bundle", source.string()});
    const Fields bundle = receiver.waitFor({"bundle", "encs"});
    receiver.waitFor({"end"});
    const auto took = Clock::now() - start;
    const Fields finished = sender.waitFor({"finished", "b1", "bob"});
    if (finished.size() < 4 || !finished[3].empty())
        fail("the send failed: " + (finished.size() < 4 ? std::string("no result") : finished[3]));
    if (bundle.size() < 4 || bundle[3] != std::to_string(std::filesystem::file_size(source)))
        fail("the bundle arrived with " + (bundle.size() < 4 ? std::string("no size") : bundle[3]) + " bytes");

    const auto used = [](const Runner::Cpu& before, const Runner::Cpu& after) {
        return Runner::Cpu{after.all - before.all, after.eventLoop - before.eventLoop};
    };
    NodeSend result{took, sender.peakMemoryMiB(), receiver.peakMemoryMiB(), used(senderCpu, sender.cpuSeconds()),
                    used(receiverCpu, receiver.cpuSeconds())};
    std::filesystem::remove(bundle[2]);
    return result;
}

struct Options {
    std::uintmax_t size = std::uintmax_t(1) << 30;
    int rounds = 5;
    bool allCores = true;
    bool twoCores = true;
    std::string runnerPath = VELLOQ_NODERUNNER;
};

// One round: the three speeds, and the peak memory of the node sends.
struct Round {
    double copy = 0;
    double copyCpu = 0;
    double plain = 0;
    double enciphered = 0;
    NodeSend plainSend;
    NodeSend encipheredSend;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

class Bench {
public:
    explicit Bench(const Options& options)
        : options_(options)
    {
        std::string folderName = (std::filesystem::temp_directory_path() / "velloq-transfer-bench-XXXXXX").string();
        if (!::mkdtemp(folderName.data()))
            fail("cannot make a temporary folder");
        folder_ = folderName;
        source_ = folder_ / "bundle";
        std::ofstream(source_).close();
        std::filesystem::resize_file(source_, options_.size);
        port_ = freePort();
    }

    ~Bench()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Warms up, runs the rounds and prints them with their summary.
    void phase(const std::string& title)
    {
        std::printf("\n%s\nload average before: %s\n", title.c_str(), loadAverage().c_str());
        // The first transfers of a run pay for warming the page cache and
        // the programs up: one of each kind, not counted.
        run();
        std::printf("%-6s %12s %21s %21s\n", "round", "socket copy", "plain send", "enciphered send");
        std::vector<Round> rounds;
        for (int i = 1; i <= options_.rounds; ++i) {
            const Round round = run();
            std::printf("%-6d %7.0f MB/s %7.0f MB/s %5.1f %% %7.0f MB/s %5.1f %%\n", i, round.copy, round.plain,
                        100 * round.plain / round.copy, round.enciphered, 100 * round.enciphered / round.copy);
            std::fflush(stdout);
            rounds.push_back(round);
        }
        summarize(rounds);
        std::printf("load average after: %s\n", loadAverage().c_str());
    }

private:
    Round run()
    {
        Round round;
        // Every measured transfer starts with no dirty pages left by the one before.
        ::sync();
        const Copy copy = socketCopy(source_, folder_ / "copy", port_);
        round.copy = megabytesPerSecond(options_.size, copy.took);
        round.copyCpu = copy.cpu;
        std::filesystem::remove(folder_ / "copy");
        round.plainSend = nodeSend(options_.runnerPath, source_, folder_ / "plain", port_, {});
        round.plain = megabytesPerSecond(options_.size, round.plainSend.took);
        round.encipheredSend = nodeSend(options_.runnerPath, source_, folder_ / "enciphered", port_, networkPassword);
        round.enciphered = megabytesPerSecond(options_.size, round.encipheredSend.took);
        return round;
    }

    void summarize(const std::vector<Round>& rounds) const
    {
        struct Kind {
            const char* label;
            double Round::*speed;
        };
        const Kind kinds[] = {
            {"socket copy", &Round::copy}, {"plain send", &Round::plain}, {"enciphered send", &Round::enciphered}};
        for (const Kind& kind : kinds) {
            std::vector<double> speeds;
            std::vector<double> shares;
            for (const Round& round : rounds) {
                speeds.push_back(round.*kind.speed);
                shares.push_back(100 * round.*kind.speed / round.copy);
            }
            std::printf("%-16s median %7.0f MB/s, best %7.0f MB/s", kind.label, median(speeds),
                        *std::max_element(speeds.begin(), speeds.end()));
            if (kind.speed != &Round::copy)
                std::printf("; share of the socket copy of its round: median %5.1f %%, best %5.1f %%", median(shares),
                            *std::max_element(shares.begin(), shares.end()));
            std::printf("\n");
        }
        for (const auto& [label, send] :
             {std::pair{"plain send", &Round::plainSend}, std::pair{"enciphered send", &Round::encipheredSend}}) {
            double sender = 0;
            double receiver = 0;
            for (const Round& round : rounds) {
                sender = std::max(sender, (round.*send).senderPeakMiB);
                receiver = std::max(receiver, (round.*send).receiverPeakMiB);
            }
            std::printf("%-16s peak memory: sender %.1f MiB, receiver %.1f MiB\n", label, sender, receiver);
        }
        // Processor time tells what each side costs, however busy the machine.
        std::vector<double> copyCpu;
        for (const Round& round : rounds)
            copyCpu.push_back(round.copyCpu);
        std::printf("processor time (median):\n  socket copy: %.2f s (both ends)", median(copyCpu));
        for (const auto& [label, send] :
             {std::pair{"plain send", &Round::plainSend}, std::pair{"enciphered send", &Round::encipheredSend}}) {
            std::vector<double> sender;
            std::vector<double> senderLoop;
            std::vector<double> receiver;
            std::vector<double> receiverLoop;
            for (const Round& round : rounds) {
                sender.push_back((round.*send).senderCpu.all);
                senderLoop.push_back((round.*send).senderCpu.eventLoop);
                receiver.push_back((round.*send).receiverCpu.all);
                receiverLoop.push_back((round.*send).receiverCpu.eventLoop);
            }
            std::printf("\n  %s: sender %.2f s (event loop %.2f s), receiver %.2f s (event loop %.2f s)", label,
                        median(sender), median(senderLoop), median(receiver), median(receiverLoop));
        }
        std::printf("\n");
    }

    Options options_;
    std::filesystem::path folder_;
    std::filesystem::path source_;
    int port_ = 0;
};

// The cores this process may run on.
std::vector<int> allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        fail("cannot read the cores this process may use");
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cores.push_back(cpu);
    return cores;
}

void pinTo(const std::vector<int>& cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cores)
        CPU_SET(cpu, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0)
        fail("cannot pin the benchmark to its cores");
}

void run(const Options& options)
{
    Bench bench(options);
    std::printf("bundle: %ju bytes (%.0f MiB), %s -> %s, %d rounds\n", options.size,
                static_cast<double>(options.size) / (1 << 20), senderAddress.c_str(), receiverAddress.c_str(),
                options.rounds);
    std::printf("TCP: %s\n", tcpSettings().c_str());
    const std::vector<int> cores = allowedCores();
    if (options.allCores)
        bench.phase("all " + std::to_string(cores.size()) + " cores");
    if (options.twoCores) {
        if (cores.size() < 2)
            fail("two cores are asked for, but this process may use only one");
        // The node runners started from here on inherit the pinning.
        pinTo({cores[0], cores[1]});
        bench.phase("two cores (" + std::to_string(cores[0]) + " and " + std::to_string(cores[1]) + ")");
        pinTo(cores);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Options options;
    const bool understood = readOptionPairs(argc, argv, [&](const std::string& option, const std::string& value) {
        if (option == "--size") {
            options.size = std::strtoumax(value.c_str(), nullptr, 10);
        } else if (option == "--rounds") {
            options.rounds = std::atoi(value.c_str());
        } else if (option == "--cores" && (value == "all" || value == "two" || value == "both")) {
            options.allCores = value != "two";
            options.twoCores = value != "all";
        } else if (option == "--runner") {
            options.runnerPath = value;
        } else {
            return false;
        }
        return true;
    });
    if (!understood || options.size == 0 || options.rounds < 1) {
        std::fprintf(stderr, "usage: %s [--size BYTES] [--rounds N] [--cores all|two|both] [--runner PATH]\n", argv[0]);
        return 2;
    }
    try {
        run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "transfer_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
