// How a file's bytes cross a connection to a peer on the same machine, by
// the two ways a sender can hand them to the system: sendfile, which sends
// the pages of the file's page cache as they lie, and read and send in
// blocks of 128 000 bytes (the node's sending block), which the system
// copies into buffers of its own. The file is written first in pieces of
// 128 KiB, as a node writes a bundle (the page cache then keeps it in small
// pages), and again in pieces of 4 MiB (large pages, where the memory has
// them to give); each is sent by each way in turn, rounds after a warm-up,
// to a receiver that reads into one buffer and drops the bytes. Prints the
// median time of each, as MB/s, and the receiving thread's system time,
// where the copy out of the sender's pages is spent. On an earlier kernel
// it showed why the plain road then carried one large file at half the
// pace of the enciphered road, and less steadily: the small pages of a
// bundle sent with sendfile. On today's, sendfile is the faster way for
// both files, and the plain road sends its bundle so again.
//
//   sendfile_bench [--size BYTES] [--rounds N] [--folder PATH]
//
// On loopback: run it in a network namespace of its own, on a real disk
// (the folder, default the current one).
#include "benchsupport.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace velloq::bench;
namespace fs = std::filesystem;

constexpr std::size_t sendingBlock = 128000;

void writeFile(const fs::path& path, std::uint64_t size, std::size_t piece)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        fail("cannot create " + path.string());
    std::vector<char> bytes(piece);
    std::uint64_t value = 20261216;
    for (std::uint64_t done = 0; done < size; done += piece) {
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            value = value * 6364136223846793005u + 1442695040888963407u;
            std::memcpy(bytes.data() + i, &value, 8);
        }
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(piece, size - done));
        if (::write(fd, bytes.data(), take) != static_cast<ssize_t>(take))
            fail("cannot write " + path.string());
    }
    ::close(fd);
}

double threadSystemSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

struct Carry {
    double seconds = 0;
    double receiverSystemSeconds = 0;
};

Carry carry(const fs::path& path, bool bySendfile, int port)
{
    const int listener = listenForBaseline(port);
    Carry result;
    const auto start = Clock::now();
    std::thread receiver([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        const double before = threadSystemSeconds();
        std::vector<char> into(1 << 20);
        while (::recv(connection, into.data(), into.size(), 0) > 0) {}
        result.receiverSystemSeconds = threadSystemSeconds() - before;
        ::close(connection);
    });
    const int connection = connectToBaseline(port);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (bySendfile) {
        while (::sendfile(connection, fd, nullptr, std::size_t{1} << 30) > 0) {}
    } else {
        std::vector<char> block(sendingBlock);
        ssize_t got;
        while ((got = ::read(fd, block.data(), block.size())) > 0)
            for (ssize_t sent = 0; sent < got;) {
                const ssize_t n = ::send(connection, block.data() + sent, static_cast<std::size_t>(got - sent), 0);
                if (n <= 0)
                    fail("the copy broke off");
                sent += n;
            }
    }
    ::close(fd);
    ::shutdown(connection, SHUT_WR);
    receiver.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(connection);
    ::close(listener);
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t size = std::uint64_t{512} << 20;
    int rounds = 5;
    fs::path folder = fs::current_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--size")
            size = std::strtoull(argv[i + 1], nullptr, 10);
        else if (option == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (option == "--folder")
            folder = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: %s [--size BYTES] [--rounds N] [--folder PATH]\n", argv[0]);
            return 2;
        }
    }
    try {
        const fs::path path = folder / "sendfile-bench.dat";
        std::printf("sendfile_bench: %llu bytes, %d rounds after a warm-up, load average %s\n",
                    static_cast<unsigned long long>(size), rounds, loadAverage().c_str());
        std::printf("%-30s %-16s %10s %12s %14s\n", "file written in pieces of", "sent by", "median s", "MB/s",
                    "receiver sys s");
        for (const std::size_t piece : {std::size_t{128} << 10, std::size_t{4} << 20}) {
            writeFile(path, size, piece);
            for (const bool bySendfile : {true, false}) {
                std::vector<double> seconds, system;
                for (int round = 0; round <= rounds; ++round) {
                    const Carry c = carry(path, bySendfile, freePort());
                    if (round == 0)
                        continue;
                    seconds.push_back(c.seconds);
                    system.push_back(c.receiverSystemSeconds);
                }
                const double m = median(seconds);
                std::printf(
                    "%-30s %-16s %10.3f %12.0f %14.3f\n", piece < (1u << 20) ? "128 KiB (as a bundle)" : "4 MiB",
                    bySendfile ? "sendfile" : "read, send", m, static_cast<double>(size) / m / 1e6, median(system));
            }
        }
        fs::remove(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sendfile_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
