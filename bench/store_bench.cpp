// What a burst of peers' news costs the node that takes it, in time and in
// bytes written to its files. The node runs in a process of its own (the
// node runner) on 127.0.0.50; the burst comes over TCP from 127.0.0.51, one
// message after the other: half of it pings, each from a name the node has
// not heard before (each records a new person), half "delname" messages, of
// which one in two names a person the node knows and the other a name
// nobody knows. Then the log alone: lines written into a log file.
//
//   store_bench [--messages N] [--runner PATH] [--data FOLDER]
//
// The data folder (default: a new folder in the working folder, so on a
// real disk rather than a memory file system) is left for a look afterwards.
// Prints the burst's time; how often the node replaced one of its files
// (a save writes a temporary file and renames it into place); the bytes the
// node process sent to the disk (write_bytes of /proc/PID/io) during the
// burst and until its saves had settled; and the sizes of its files.
#include "foundation/application.h"
#include "foundation/logger.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

const std::string nodeAddress = "127.0.0.50";
const std::string peerAddress = "127.0.0.51";
constexpr int nodePort = 41050;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

double secondsSince(Steady::time_point start)
{
    return std::chrono::duration<double>(Steady::now() - start).count();
}

// The counters of /proc/PID/io ("self" for this process).
std::map<std::string, std::uint64_t> ioCounters(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/io");
    std::map<std::string, std::uint64_t> counters;
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value)
        counters[key.substr(0, key.size() - 1)] = value;
    return counters;
}

std::uint64_t sizeOf(const fs::path& file)
{
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

std::string megabytes(std::uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

std::string pair(const std::string& key, const std::string& value)
{
    return key + "\r\n" + value + "\r\n";
}

// A message as a peer's node writes it.
std::string peerMessage(const std::string& type, const std::string& from, const std::string& more = {})
{
    return pair("plat", "") + pair("vers", "2.0") + pair("fromFlags", "") + pair("from", from) + pair("type", type)
           + pair("date", "3900000000") + more + ".\r\n";
}

sockaddr_in addressOf(const std::string& ip, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

// One exchange: the message, then the node's reply to its end.
void exchange(const std::string& message)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in from = addressOf(peerAddress, 0);
    const sockaddr_in to = addressOf(nodeAddress, nodePort);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        fail("cannot reach the node at " + nodeAddress);
    if (::write(fd, message.data(), message.size()) != static_cast<ssize_t>(message.size()))
        fail("cannot write to the node");
    std::string reply;
    char buffer[4096];
    while (reply.find("\r\n.\r\n") == std::string::npos) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            fail("the node closed without a reply");
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    if (reply.front() != '+')
        fail("the node refused: " + reply);
    ::close(fd);
}

// Counts the files renamed into a folder: each is one save of a table.
class ReplacementCounter {
public:
    explicit ReplacementCounter(const fs::path& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0)
            fail("cannot watch " + folder.string());
    }
    ~ReplacementCounter() { ::close(fd_); }

    // Takes in the events so far; the kernel's queue must never overflow.
    void drain()
    {
        alignas(inotify_event) char buffer[65536];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_Q_OVERFLOW)
                    fail("too many events to count");
                ++count;
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    std::uint64_t count = 0;

private:
    int fd_;
};

bool fileHolds(const fs::path& file, const std::string& text)
{
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    return content.str().find(text) != std::string::npos;
}

// Where the log's lines go on screen: nowhere.
class NoField : public velloq::EditField {
public:
    std::size_t characterCount() const override { return 0; }
    void removeLeadingLines(std::size_t) override {}
    void appendText(const std::string&) override {}
};

class BenchApplication : public velloq::Application {
public:
    velloq::logger* theLog() override { return nullptr; }
    bool quitting() const override { return false; }
    void quit(int) override { fail("something reached the fatal reporter"); }
    void showMessageBox(const std::string& text) override { fail("a message box: " + text); }
};

void benchLog(const fs::path& folder, int lines)
{
    BenchApplication application;
    velloq::setApp(&application);
    NoField field;
    velloq::logger log;
    log.logLevel = 4;
    log.myEditField = &field;
    log.file = velloq::FolderItem(folder / "log");
    const std::string text(100, 'x');
    const auto before = ioCounters("self");
    const Steady::time_point start = Steady::now();
    for (int i = 0; i < lines; ++i)
        log.log(3, "QZnode", text);
    const double took = secondsSince(start);
    const auto after = ioCounters("self");
    velloq::setApp(nullptr);
    std::printf("log: %d lines of %zu characters in %.3f s (%.0f lines/s), %s written (%s sent to the disk), "
                "file %s\n",
                lines, text.size(), took, lines / took, megabytes(after.at("wchar") - before.at("wchar")).c_str(),
                megabytes(after.at("write_bytes") - before.at("write_bytes")).c_str(),
                megabytes(sizeOf(folder / "log")).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int messages = 10000;
    std::string runner = VELLOQ_NODERUNNER;
    fs::path data = fs::current_path() / ("store_bench." + std::to_string(::getpid()));
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--messages")
            messages = std::atoi(argv[i + 1]);
        else if (option == "--runner")
            runner = argv[i + 1];
        else if (option == "--data")
            data = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: store_bench [--messages N] [--runner PATH] [--data FOLDER]\n");
            return 2;
        }
    }
    try {
        fs::create_directories(data / "node");
        QProcess node;
        node.setStandardOutputFile(QString::fromStdString((data / "runner.out").string()));
        node.setStandardErrorFile(QString::fromStdString((data / "runner.err").string()));
        node.start(QString::fromStdString(runner),
                   {"--address", QString::fromStdString(nodeAddress), "--port", QString::number(nodePort), "--data",
                    QString::fromStdString((data / "node").string()), "--name", "bench", "--log-level", "0"});
        if (!node.waitForStarted())
            fail("cannot start " + runner);
        const std::string pid = std::to_string(node.processId());
        const Steady::time_point waiting = Steady::now();
        while (!fileHolds(data / "runner.out", "ready")) {
            if (secondsSince(waiting) > 30)
                fail("the node runner is not ready");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }

        ReplacementCounter replacements(data / "node");
        const auto before = ioCounters(pid);
        const Steady::time_point start = Steady::now();
        for (int i = 0; i < messages / 2; ++i) {
            const std::string name = "peer " + std::to_string(i);
            exchange(peerMessage("ping", name));
            const std::string doomed = i % 2 == 0 ? "peer " + std::to_string(i / 2) : "nobody " + std::to_string(i);
            exchange(peerMessage("delname", name, pair("name", "s" + doomed)));
            replacements.drain();
        }
        const double took = secondsSince(start);
        const auto burst = ioCounters(pid);
        const std::uint64_t replacedInBurst = replacements.count;
        // Gathered saves are written a moment after the last change.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        replacements.drain();
        const auto settled = ioCounters(pid);

        const auto toDisk = [&](const std::map<std::string, std::uint64_t>& at) {
            return at.at("write_bytes") - before.at("write_bytes");
        };
        std::printf("burst: %d messages (%d pings from new names, %d delnames) in %.3f s, %.0f messages/s\n", messages,
                    messages / 2, messages / 2, took, messages / took);
        std::printf("files replaced: %llu during the burst, %llu once settled\n",
                    static_cast<unsigned long long>(replacedInBurst),
                    static_cast<unsigned long long>(replacements.count));
        std::printf("sent to the disk: %s during the burst, %s once settled\n", megabytes(toDisk(burst)).c_str(),
                    megabytes(toDisk(settled)).c_str());
        std::printf("files: people %s, deleted names %s\n", megabytes(sizeOf(data / "node" / "Velloq! users")).c_str(),
                    megabytes(sizeOf(data / "node" / "deleted names")).c_str());
        node.terminate();
        node.waitForFinished(30000);

        benchLog(data, messages);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "store_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
