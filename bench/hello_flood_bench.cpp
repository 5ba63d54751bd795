// What a flood of UDP "hello" datagrams under made-up names costs the node
// that hears them, and what it does to mail meanwhile. The node ("ann", a
// node runner with UDP on) listens on 127.0.0.3; "bob" on 127.0.0.2 sends
// ann a short message every second and times its delivery. The flood comes
// from this process: RATE datagrams a second, each a hello under a new name,
// from SOURCES source addresses in turn (127.1.0.1 and on, written with
// IP_PKTINFO, as anyone on a LAN can write any source address).
//
//   hello_flood_bench [--seconds N] [--rate R] [--sources S] [--runner PATH]
//
// Run it inside a network namespace of its own (every 127.x address is
// then this namespace's loopback):
//   unshare -n sh -c 'ip link set lo up && build/release/bench/hello_flood_bench'
// Prints, for a quiet run and a flooded one: the datagrams sent, ann's
// processor time per second of the run (all threads and the event loop's),
// her peak memory, the people she added, and the messages bob delivered with
// their median and worst time to deliver.
#include "benchsupport.h"

#include <QCoreApplication>

#include <netinet/ip.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using namespace velloq::bench;
namespace fs = std::filesystem;

struct Options {
    int seconds = 20;
    int rate = 10000;
    int sources = 20000;
    std::string runner = VELLOQ_NODERUNNER;
};

struct Figures {
    std::uint64_t datagrams = 0;
    double seconds = 0;
    Runner::Cpu cpu;
    double peakMiB = 0;
    std::size_t added = 0;
    std::vector<double> deliveryMs;
    std::size_t failed = 0;
};

std::string sourceAddress(int index)
{
    return "127.1." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
}

// Sends hellos under new names to ann's port from the sources in turn, at
// the rate, until told to stop; counts them in sent.
void flood(const Options& options, int port, const std::atomic<bool>& stop, std::atomic<std::uint64_t>& sent)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("cannot make the flood's socket");
    const sockaddr_in to = socketAddress(receiverAddress, port);
    std::vector<in_addr> sources(static_cast<std::size_t>(options.sources));
    for (int i = 0; i < options.sources; ++i)
        ::inet_pton(AF_INET, sourceAddress(i).c_str(), &sources[static_cast<std::size_t>(i)]);
    const auto start = Clock::now();
    std::uint64_t count = 0;
    while (!stop) {
        // Paced in steps of a millisecond.
        const auto due =
            static_cast<std::uint64_t>(std::chrono::duration<double>(Clock::now() - start).count() * options.rate);
        for (; count < due && !stop; ++count) {
            const std::string data = "hello\r\nflood" + std::to_string(count) + "\r\nlnx\r\n1.0\r\n\r\n";
            iovec part{const_cast<char*>(data.data()), data.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
            msghdr message{};
            message.msg_name = const_cast<sockaddr_in*>(&to);
            message.msg_namelen = sizeof to;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = IPPROTO_IP;
            header->cmsg_type = IP_PKTINFO;
            header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info{};
            info.ipi_spec_dst = sources[count % sources.size()];
            std::memcpy(CMSG_DATA(header), &info, sizeof info);
            if (::sendmsg(fd, &message, 0) < 0)
                fail(std::string("cannot send a hello: ") + std::strerror(errno));
        }
        sent = count;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
}

Figures run(const Options& options, const fs::path& folder, bool flooded)
{
    fs::remove_all(folder);
    const int port = freePort();
    Runner ann(options.runner, "ann", receiverAddress, port, folder / "ann", "", {"--udp", "1"});
    Runner bob(options.runner, "bob", senderAddress, port, folder / "bob", "");
    bob.command({"know", "ann", receiverAddress});
    bob.waitFor({"known", "ann"});

    Figures figures;
    std::atomic<bool> stop = false;
    std::atomic<std::uint64_t> sent = 0;
    const Runner::Cpu before = ann.cpuSeconds();
    const auto start = Clock::now();
    std::thread flooder;
    if (flooded)
        flooder = std::thread([&] { flood(options, port, stop, sent); });
    for (int second = 0; second < options.seconds; ++second) {
        const auto due = start + std::chrono::seconds(second + 1);
        const std::string id = std::to_string(100 + second);
        const auto sentAt = Clock::now();
        bob.command({"send", id, "ann", "message " + id});
        // ann's lines are read meanwhile: a node whose output backs up stops.
        const Fields finished = bob.waitFor({"finished", id}, [&] { figures.added += ann.countLines({"added"}); });
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - sentAt).count();
        if (finished.size() > 3 && !finished[3].empty())
            ++figures.failed;
        else
            figures.deliveryMs.push_back(took);
        while (Clock::now() < due) {
            figures.added += ann.countLines({"added"});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    stop = true;
    if (flooder.joinable())
        flooder.join();
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Runner::Cpu after = ann.cpuSeconds();
    figures.cpu = {after.all - before.all, after.eventLoop - before.eventLoop};
    figures.peakMiB = ann.peakMemoryMiB();
    figures.added += ann.countLines({"added"});
    figures.datagrams = sent;
    return figures;
}

void print(const char* what, Figures figures)
{
    std::sort(figures.deliveryMs.begin(), figures.deliveryMs.end());
    const double median = figures.deliveryMs.empty() ? 0 : figures.deliveryMs[figures.deliveryMs.size() / 2];
    const double worst = figures.deliveryMs.empty() ? 0 : figures.deliveryMs.back();
    std::printf("%-8s %9.0f datagrams/s  ann: cpu %5.1f%% (event loop %5.1f%%), peak %6.1f MiB, %zu people added;"
                "  bob: %zu delivered (median %.1f ms, worst %.1f ms), %zu failed\n",
                what, static_cast<double>(figures.datagrams) / figures.seconds, 100 * figures.cpu.all / figures.seconds,
                100 * figures.cpu.eventLoop / figures.seconds, figures.peakMiB, figures.added,
                figures.deliveryMs.size(), median, worst, figures.failed);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds")
            options.seconds = std::atoi(argv[i + 1]);
        else if (option == "--rate")
            options.rate = std::atoi(argv[i + 1]);
        else if (option == "--sources")
            options.sources = std::atoi(argv[i + 1]);
        else if (option == "--runner")
            options.runner = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (options.seconds < 1 || options.rate < 1 || options.sources < 1 || options.sources > 62500) {
        std::fprintf(stderr, "--seconds and --rate from 1 up, --sources from 1 to 62500\n");
        return 2;
    }
    try {
        const fs::path folder = fs::temp_directory_path() / ("hello_flood_bench." + std::to_string(::getpid()));
        std::printf("%d s, %d hellos/s under new names from %d sources; bob sends ann a message a second\n",
                    options.seconds, options.rate, options.sources);
        print("quiet", run(options, folder, false));
        print("flooded", run(options, folder, true));
        fs::remove_all(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hello_flood_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
