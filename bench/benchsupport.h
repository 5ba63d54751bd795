#pragma once
// What the benchmarks share: node runners in processes of their own, driven
// through their standard input and output, a port free on both loopback
// addresses, and the measures.
#include "noderunner/runneroutput.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velloq::bench {

using Clock = std::chrono::steady_clock;
using Fields = std::vector<std::string>;

inline const std::string senderAddress = "127.0.0.2";
inline const std::string receiverAddress = "127.0.0.3";
inline const std::string networkPassword = "bench network";
inline constexpr int lineTimeoutMs = 600000;

[[noreturn]] inline void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// Reads the command line as pairs of an option and its value, handing each
// pair to take; false when an option stands without its value or take does
// not know it.
inline bool readOptionPairs(int argc, char** argv,
                            const std::function<bool(const std::string& option, const std::string& value)>& take)
{
    if (argc % 2 == 0)
        return false;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!take(argv[i], argv[i + 1]))
            return false;
    return true;
}

inline double megabytesPerSecond(std::uintmax_t bytes, Clock::duration took)
{
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

// The machine's load average, which tells how busy it was meanwhile.
inline std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen + " (1, 5, 15 min)";
}

// The system's TCP settings a carry on loopback hangs on, which differ
// between machines, so every figure comes with them. The congestion control
// first: one that paces its sending (BBR) has the sender's system send on a
// timer, which here cost the sending end more processor time and a carry on
// two cores its pace; Debian's own is cubic, which does not pace. Then the room the system gives a connection's
// received bytes: the most a program may ask for, and the least, first and
// most the system sizes on its own. A receiver that leaves its socket unread
// while it writes leans on this room (Debian's own is 208 KiB a program may
// ask for, 6 MiB the system may size).
inline std::string tcpSettings()
{
    const auto read = [](const char* path) {
        std::ifstream file(path);
        std::string value;
        std::getline(file, value);
        std::replace(value.begin(), value.end(), '\t', ' ');
        return value.empty() ? std::string("unknown") : value;
    };
    return "congestion control " + read("/proc/sys/net/ipv4/tcp_congestion_control") + ", net.core.rmem_max "
           + read("/proc/sys/net/core/rmem_max") + ", net.ipv4.tcp_rmem " + read("/proc/sys/net/ipv4/tcp_rmem");
}

// A port free on both addresses right now.
inline int freePort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, senderAddress.c_str(), &address.sin_addr);
        socklen_t length = sizeof address;
        if (::bind(probe, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(probe);
            continue;
        }
        const int port = ntohs(address.sin_port);
        int other = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in otherAddress = address;
        ::inet_pton(AF_INET, receiverAddress.c_str(), &otherAddress.sin_addr);
        const bool free = ::bind(other, reinterpret_cast<sockaddr*>(&otherAddress), sizeof otherAddress) == 0;
        ::close(other);
        ::close(probe);
        if (free)
            return port;
    }
    fail("no port is free on both " + senderAddress + " and " + receiverAddress);
}

inline sockaddr_in socketAddress(const std::string& ip, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

// The baseline's listening socket on the receiver's address.
inline int listenForBaseline(int port)
{
    const sockaddr_in listenAt = socketAddress(receiverAddress, port);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&listenAt), sizeof listenAt) != 0
        || ::listen(listener, 1) != 0)
        fail("the baseline cannot listen on " + receiverAddress);
    return listener;
}

// The baseline's connection from the sender's address to the listener.
inline int connectToBaseline(int port)
{
    const sockaddr_in listenAt = socketAddress(receiverAddress, port);
    const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in from = socketAddress(senderAddress, 0);
    if (::bind(connection, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
        fail("the baseline cannot send from " + senderAddress);
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&listenAt), sizeof listenAt) != 0)
        fail("the baseline cannot connect to " + receiverAddress);
    return connection;
}

// The processor time in a /proc stat file (a process's or a thread's), in seconds.
inline double cpuSecondsIn(const std::string& statPath)
{
    std::ifstream file(statPath);
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which may hold blanks: state is
    // the third field, user and system time the 14th and 15th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; fields >> field && number <= 15; ++number)
        if (number >= 14)
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One node runner, driven through its standard input and output.
class Runner {
public:
    Runner(const std::string& runnerPath, const std::string& name, const std::string& address, int port,
           const std::filesystem::path& folder, const std::string& password, const QStringList& moreArguments = {})
        : name_(name)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("NODERUNNER_PASSWORD");
        if (!password.empty())
            environment.insert("NODERUNNER_PASSWORD", QString::fromStdString(password));
        process_.setProcessEnvironment(environment);
        const QStringList arguments{
            "--address", QString::fromStdString(address),         "--port", QString::number(port),
            "--data",    QString::fromStdString(folder.string()), "--name", QString::fromStdString(name)};
        process_.start(QString::fromStdString(runnerPath), arguments + moreArguments);
        waitFor({"ready"});
    }

    ~Runner()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
    }

    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    void command(const Fields& fields)
    {
        const std::string line = velloq::noderunner::joinFields(fields) + '\n';
        process_.write(line.data(), static_cast<qint64>(line.size()));
        process_.waitForBytesWritten(10000);
    }

    // The next line whose leading fields are prefix; the lines before it
    // are passed over, save a report of the fatal reporter.
    // Meanwhile, when given, runs every 50 ms of the wait.
    Fields waitFor(const Fields& prefix, const std::function<void()>& meanwhile = {})
    {
        for (;;) {
            for (auto waited = Clock::duration::zero(); !process_.canReadLine();) {
                const auto start = Clock::now();
                if (!process_.waitForReadyRead(meanwhile ? 50 : lineTimeoutMs)
                    && (!meanwhile || process_.state() == QProcess::NotRunning))
                    fail(name_ + " ended or said nothing while " + prefix.front() + " was awaited");
                waited += Clock::now() - start;
                if (waited > std::chrono::milliseconds(lineTimeoutMs))
                    fail(name_ + " said nothing while " + prefix.front() + " was awaited");
                if (meanwhile)
                    meanwhile();
            }
            std::string line = process_.readLine().toStdString();
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            const Fields fields = velloq::noderunner::splitFields(line);
            if (fields.front() == "fatal" || fields.front() == "alert")
                fail(name_ + " reported: " + line);
            if (fields.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), fields.begin()))
                return fields;
        }
    }

    // How many of the lines printed so far, up to the last whole one, begin
    // with prefix; never waits.
    std::size_t countLines(const Fields& prefix)
    {
        std::size_t count = 0;
        process_.waitForReadyRead(0);
        while (process_.canReadLine()) {
            const std::string line = process_.readLine().toStdString();
            if (line.starts_with(velloq::noderunner::joinFields(prefix)))
                ++count;
        }
        return count;
    }

    // The processor time the node has used so far, in seconds: all its
    // threads, or its event loop's alone (the main thread's).
    struct Cpu {
        double all = 0;
        double eventLoop = 0;
    };
    Cpu cpuSeconds() const
    {
        const std::string process = "/proc/" + std::to_string(process_.processId());
        const std::string mainThread = process + "/task/" + std::to_string(process_.processId());
        return {cpuSecondsIn(process + "/stat"), cpuSecondsIn(mainThread + "/stat")};
    }

    // The peak resident memory so far, in MiB.
    double peakMemoryMiB() const
    {
        std::ifstream status("/proc/" + std::to_string(process_.processId()) + "/status");
        std::string word;
        while (status >> word) {
            if (word == "VmHWM:") {
                double kilobytes = 0;
                status >> kilobytes;
                return kilobytes / 1024.0;
            }
        }
        fail("cannot read the peak memory of " + name_);
    }

private:
    std::string name_;
    QProcess process_;
};

} // namespace velloq::bench
