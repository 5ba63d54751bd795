#pragma once
// Dropped items carried from one place to another, the way the benchmarks
// time them: tar piped through a plain socket copy, and a drop from one node
// runner to another until the receiver has placed the items in its
// auto-save folder.
#include "benchsupport.h"

#include <cstdio>
#include <thread>

namespace velloq::bench {

// tar -c of source piped into a socket, and from the socket into tar -x in
// destination; the time runs until tar -x has ended.
inline Clock::duration tarCopy(const std::filesystem::path& source, const std::filesystem::path& destination, int port)
{
    std::filesystem::create_directories(destination);
    const int listener = listenForBaseline(port);
    std::vector<char> buffer(256 * 1024);

    const auto start = Clock::now();
    std::thread receiver([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        FILE* untar = ::popen(("tar -C '" + destination.string() + "' -xf -").c_str(), "w");
        std::vector<char> in(256 * 1024);
        ssize_t got;
        while ((got = ::read(connection, in.data(), in.size())) > 0)
            if (std::fwrite(in.data(), 1, static_cast<std::size_t>(got), untar) != static_cast<std::size_t>(got))
                break;
        ::pclose(untar);
        ::close(connection);
    });
    const int connection = connectToBaseline(port);
    FILE* tar = ::popen(
        ("tar -C '" + source.parent_path().string() + "' -cf - '" + source.filename().string() + "'").c_str(), "r");
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), tar)) > 0)
        for (std::size_t sent = 0; sent < got;) {
            const ssize_t n = ::write(connection, buffer.data() + sent, got - sent);
            if (n <= 0)
                fail("the baseline copy broke off");
            sent += static_cast<std::size_t>(n);
        }
    ::pclose(tar);
    ::shutdown(connection, SHUT_WR);
    receiver.join();
    const auto took = Clock::now() - start;
    ::close(connection);
    ::close(listener);
    return took;
}

// How the two nodes of a drop are set up.
struct DropSettings {
    // Empty for a network without a password: nothing enciphered.
    std::string password;
    bool compress = false;
    // Above 0: the nodes take the link between them for one of this many
    // Mbit/s, which decides whether compressing pays.
    std::int64_t linkMbps = 0;
    // Where the nodes run; the receiver's runner may be a command that
    // starts the runner elsewhere (in a network namespace of its own).
    std::string senderAddress = velloq::bench::senderAddress;
    std::string receiverAddress = velloq::bench::receiverAddress;
    std::string receiverRunner;
};

struct NodeDrop {
    Clock::duration took;
    // Writing the bundle, sending it, and unpacking and placing its items.
    Clock::duration bundling;
    Clock::duration sending;
    double senderPeakMiB = 0;
    double receiverPeakMiB = 0;
    // The processor time each node used from the drop until its items were
    // placed, all its threads.
    double senderCpu = 0;
    double receiverCpu = 0;
};

// source dropped on the sender ("ann", on senderAddress unless settings say
// otherwise) for the receiver ("bob", on receiverAddress); the nodes keep their data in folder, and what
// the receiver placed is removed before the drop returns.
inline NodeDrop nodeDrop(const std::string& runnerPath, const std::filesystem::path& source,
                         const std::filesystem::path& folder, int port, const DropSettings& settings = {})
{
    const std::filesystem::path autoSave = folder / "received";
    // A person's auto-save folder is there before anything arrives.
    std::filesystem::create_directories(autoSave);
    QStringList compress{"--compress", settings.compress ? "1" : "0"};
    if (settings.linkMbps > 0)
        compress << "--link-mbps" << QString::number(settings.linkMbps);
    Runner receiver(settings.receiverRunner.empty() ? runnerPath : settings.receiverRunner, "bob",
                    settings.receiverAddress, port, folder / "bob", settings.password,
                    QStringList{"--autosave", QString::fromStdString(autoSave.string())} + compress);
    Runner sender(runnerPath, "ann", settings.senderAddress, port, folder / "ann", settings.password, compress);
    sender.command({"know", "bob", settings.receiverAddress});
    sender.waitFor({"known", "bob"});
    ::sync();
    const Runner::Cpu senderBefore = sender.cpuSeconds();
    const Runner::Cpu receiverBefore = receiver.cpuSeconds();
    const auto start = Clock::now();
    sender.command({"attach", "d1", "bob", "the items", source.string()});
    sender.waitFor({"started", "d1", "bob"});
    const auto bundled = Clock::now();
    receiver.waitFor({"end"});
    const auto received = Clock::now();
    const Fields arrived = receiver.waitFor({"arrived", "d1"});
    const auto took = Clock::now() - start;
    if (arrived.size() < 3 || arrived[2] != "1")
        fail("the items were not placed");
    const Fields finished = sender.waitFor({"finished", "d1", "bob"});
    if (finished.size() < 4 || !finished[3].empty())
        fail("the send failed: " + (finished.size() < 4 ? std::string("no result") : finished[3]));
    NodeDrop result{took,
                    bundled - start,
                    received - bundled,
                    sender.peakMemoryMiB(),
                    receiver.peakMemoryMiB(),
                    sender.cpuSeconds().all - senderBefore.all,
                    receiver.cpuSeconds().all - receiverBefore.all};
    std::filesystem::remove_all(autoSave);
    return result;
}

} // namespace velloq::bench
