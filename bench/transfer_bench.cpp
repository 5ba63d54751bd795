// How fast one node sends a large bundle to another, against a plain socket
// copy of the same file measured in the same run, and how much memory each
// node needs meanwhile. Each node runs in a process of its own (the node
// runner), the sender on 127.0.0.2 and the receiver on 127.0.0.3; the bundle
// is a sparse file in a temporary folder, so reading it costs no disk.
//
//   transfer_bench [--size BYTES] [--runner PATH]
//
// Prints MB/s (10^6 bytes a second, from the send command until the receiver
// has the whole bundle on disk) for the baseline (the best of three copies),
// the plain send and the enciphered send, and each node's peak resident
// memory (VmHWM).
#include "benchsupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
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
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velloq::bench;

// The baseline: the file read in chunks and written to a socket, the bytes
// read from the other end and written to a file, as a plain copy program
// does it. The time runs from the connect until the copy is closed.
Clock::duration socketCopy(const std::filesystem::path& source, const std::filesystem::path& target, int port)
{
    constexpr std::size_t chunk = 256 * 1024;
    const sockaddr_in listenAt = socketAddress(receiverAddress, port);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&listenAt), sizeof listenAt) != 0
        || ::listen(listener, 1) != 0)
        fail("the baseline cannot listen on " + receiverAddress);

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
    const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in from = socketAddress(senderAddress, 0);
    ::bind(connection, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&listenAt), sizeof listenAt) != 0)
        fail("the baseline cannot connect to " + receiverAddress);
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
    return took;
}

struct NodeSend {
    Clock::duration took;
    double senderPeakMiB = 0;
    double receiverPeakMiB = 0;
};

NodeSend nodeSend(const std::string& runnerPath, const std::filesystem::path& source,
                  const std::filesystem::path& folder, int port, const std::string& password)
{
    Runner receiver(runnerPath, "bob", receiverAddress, port, folder / "bob", password);
    Runner sender(runnerPath, "ann", senderAddress, port, folder / "ann", password);
    sender.command({"know", "bob", receiverAddress});
    sender.waitFor({"known", "bob"});

    ::sync();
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

    NodeSend result{took, sender.peakMemoryMiB(), receiver.peakMemoryMiB()};
    std::filesystem::remove(bundle[2]);
    return result;
}

void run(std::uintmax_t size, const std::string& runnerPath)
{
    std::string folderName = (std::filesystem::temp_directory_path() / "velloq-transfer-bench-XXXXXX").string();
    if (!::mkdtemp(folderName.data()))
        fail("cannot make a temporary folder");
    const std::filesystem::path folder = folderName;
    struct RemoveFolder {
        std::filesystem::path folder;
        ~RemoveFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removeFolder{folder};

    const std::filesystem::path source = folder / "bundle";
    std::ofstream(source).close();
    std::filesystem::resize_file(source, size);
    const int port = freePort();

    std::printf("bundle: %ju bytes (%.0f MiB), %s -> %s\n", size, static_cast<double>(size) / (1 << 20),
                senderAddress.c_str(), receiverAddress.c_str());
    // The first copy of a run pays for warming the page cache up, and runs
    // vary: the baseline is the best of three.
    double baseline = 0;
    for (int round = 0; round < 3; ++round) {
        // Every measured copy starts with no dirty pages left by the one before.
        ::sync();
        const double speed = megabytesPerSecond(size, socketCopy(source, folder / "copy", port));
        std::filesystem::remove(folder / "copy");
        std::printf("%-22s %8.1f MB/s\n", "plain socket copy:", speed);
        baseline = std::max(baseline, speed);
    }

    const NodeSend plain = nodeSend(runnerPath, source, folder / "plain", port, {});
    const NodeSend enciphered = nodeSend(runnerPath, source, folder / "enciphered", port, networkPassword);
    for (const auto& [label, send] : {std::pair{"node send, plain:", plain}, {"node send, enciphered:", enciphered}}) {
        const double speed = megabytesPerSecond(size, send.took);
        std::printf("%-22s %8.1f MB/s (%5.1f %% of the baseline); peak memory: sender %.1f MiB, receiver %.1f MiB\n",
                    label, speed, 100.0 * speed / baseline, send.senderPeakMiB, send.receiverPeakMiB);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::uintmax_t size = std::uintmax_t(1) << 30;
    std::string runnerPath = VELLOQ_NODERUNNER;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--size")
            size = std::strtoumax(argv[i + 1], nullptr, 10);
        else if (option == "--runner")
            runnerPath = argv[i + 1];
        else
            argc = 0;
    }
    if (argc % 2 == 0 || size == 0) {
        std::fprintf(stderr, "usage: %s [--size BYTES] [--runner PATH]\n", argv[0]);
        return 2;
    }
    try {
        run(size, runnerPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "transfer_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
