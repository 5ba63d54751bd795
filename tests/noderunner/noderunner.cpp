// Runs one node in its own process, for the end-to-end tests and the
// transfer benchmark: the node listens on one loopback address, takes
// commands on standard input and reports every event on standard output
// (runnernode.h). SIGTERM, SIGINT or the command "quit" take the quit road:
// goodbyes, then the node closes and the program ends with status 0.
//
//   noderunner --address 127.0.0.N --port P --data FOLDER --name NAME [--log-level N]
//              [--udp 1] [--bonjour 1] [--autosave FOLDER] [--compress 0|1] [--link-mbps N]
//              [--roads streamed] [--messenger RETURN_AFTER_SECONDS] [--manual-clock 1]
//              [--clock-ahead SECONDS] [--room-check 0]
//              [--arrival-record N] [--second-address 127.0.0.M] [--die-after TEXT]
//              [--every-address 1]
//
// With --die-after the runner kills itself with SIGKILL, as a crash would end
// it, right after it prints the first line that holds TEXT
// (runneroutput.h's dieAfterLineHolding).
// With --second-address the node listens there too, as a machine on two
// networks does; it sends from its first address. With --every-address the
// node binds to every address of the machine, as the program does, so that
// it stays reachable when the machine's address changes; only inside a
// network namespace whose interfaces hold test addresses alone.
// The discovery options are for nodes in the test network namespaces, at
// 198.18.0.0/15 addresses. --link-mbps tells the node that the link toward
// every peer carries N Mbit/s, so that a compressed bundle, which pays only
// over a link slower than deflating, goes between nodes on loopback too.
// --roads streamed has a compressed bundle of its sends streamed, whatever
// this machine's pace says (deflatechoice.h).
//
// With --messenger the node runs a messenger over the data folder: "send"
// goes through its store, and it returns undelivered mail after the given
// seconds. With --app-messenger 1 that messenger is the application's: it
// sends "message", answers with return receipts and returns what it cannot
// deliver. With --manual-clock time stands still until "advance" moves it.
// With --room-check 0 the messenger takes peers' messages whatever room is
// left, on the data folder's disk and where their items land, and refuses
// only those it then fails to store.
// With --arrival-record N its record of the messages taken keeps at most N.
// With --routing the messenger's "routing" setting is SERVERS (a server's
// name, or pairs "destination:server" joined by ","): it takes settings from
// them alone.
//
// The network password, when there is one, comes in the environment variable
// NODERUNNER_PASSWORD, where other users cannot read it as they could the
// command line.
#include "runnernode.h"
#include "runneroutput.h"

#include "platform/memorytuning.h"
#include "platform/threads.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using velloq::noderunner::RunnerOptions;

// The write end of the pipe that turns a signal into an event.
int signalPipe[2] = {-1, -1};

void noteSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

std::optional<RunnerOptions> parseOptions(int argc, char** argv)
{
    RunnerOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--address")
            options.address = value;
        else if (option == "--second-address")
            options.secondAddress = value;
        else if (option == "--every-address")
            options.everyAddress = value == "1";
        else if (option == "--port")
            options.port = std::atoi(value.c_str());
        else if (option == "--data")
            options.dataFolder = value;
        else if (option == "--name")
            options.name = value;
        else if (option == "--log-level")
            options.logLevel = std::atoi(value.c_str());
        else if (option == "--messenger")
            options.messengerReturnAfter = std::atof(value.c_str());
        else if (option == "--server-messenger")
            options.serverMessenger = value == "1";
        else if (option == "--app-messenger")
            options.appMessenger = value == "1";
        else if (option == "--direct-to-server")
            options.directToServer = value == "1";
        else if (option == "--server")
            options.server = value == "1";
        else if (option == "--manual-clock")
            options.manualClock = value == "1";
        else if (option == "--clock-ahead")
            options.clockAhead = std::atof(value.c_str());
        else if (option == "--room-check")
            options.roomCheck = value != "0";
        else if (option == "--arrival-record")
            options.arrivalRecord = static_cast<std::size_t>(std::atoll(value.c_str()));
        else if (option == "--udp")
            options.udp = value == "1";
        else if (option == "--bonjour")
            options.bonjour = value == "1";
        else if (option == "--autosave")
            options.autoSave = value;
        else if (option == "--compress")
            options.compress = value == "1";
        else if (option == "--link-mbps")
            options.linkMbps = std::atoll(value.c_str());
        else if (option == "--roads" && value == "streamed")
            options.roads = velloq::DeflateRoads::streamed;
        else if (option == "--routing")
            options.routing = value;
        else if (option == "--die-after")
            velloq::noderunner::dieAfterLineHolding(value);
        else
            return std::nullopt;
    }
    // Only loopback addresses, or the test network 198.18.0.0/15 that the
    // discovery tests make in namespaces of their own: the node never
    // touches the machine's real interfaces.
    const auto isTestAddress = [](const std::string& address) {
        return address.starts_with("127.") || address.starts_with("198.18.") || address.starts_with("198.19.");
    };
    bool testAddress =
        isTestAddress(options.address) && (options.secondAddress.empty() || isTestAddress(options.secondAddress));
    if (options.everyAddress)
        for (const QHostAddress& held : QNetworkInterface::allAddresses())
            if (held.protocol() == QAbstractSocket::IPv4Protocol && !isTestAddress(held.toString().toStdString()))
                testAddress = false;
    if (argc % 2 == 0 || !testAddress || options.port < 1 || options.port > 65535 || options.linkMbps < 0
        || options.linkMbps > 1'000'000 || options.dataFolder.empty() || options.name.empty())
        return std::nullopt;
    if (const char* password = std::getenv("NODERUNNER_PASSWORD"))
        options.password = password;
    return options;
}

// Hands each whole line of standard input to the node; at the end of the
// input the node goes on until it is told to quit by a signal.
class CommandReader {
public:
    explicit CommandReader(velloq::noderunner::RunnerNode& node)
        : node_(node)
        , notifier_(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { readSome(); });
    }

private:
    void readSome()
    {
        char chunk[4096];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            notifier_.setEnabled(false);
            return;
        }
        pending_.append(chunk, static_cast<std::size_t>(count));
        std::size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            node_.command(line);
        }
    }

    velloq::noderunner::RunnerNode& node_;
    QSocketNotifier notifier_;
    std::string pending_;
};

} // namespace

int main(int argc, char** argv)
{
    velloq::tuneMemoryAllocator();
    QCoreApplication application(argc, argv);
    const std::optional<RunnerOptions> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s --address 127.0.0.N --port P --data FOLDER --name NAME [--log-level N]\n"
                     "       [--udp 1] [--bonjour 1] [--autosave FOLDER] [--compress 0|1] [--link-mbps N]\n"
                     "       [--roads streamed]\n"
                     "       [--messenger RETURN_AFTER_SECONDS] [--manual-clock 1] [--room-check 0]\n"
                     "       [--server-messenger 1] [--app-messenger 1] [--direct-to-server 1] [--server 1]\n"
                     "       [--routing SERVERS] [--second-address 127.0.0.M] [--die-after TEXT]\n"
                     "       [--every-address 1]\n"
                     "       the network password, if any, in NODERUNNER_PASSWORD\n",
                     argv[0]);
        return 2;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("noderunner: cannot make the signal pipe");
        return 1;
    }
    std::signal(SIGTERM, noteSignal);
    std::signal(SIGINT, noteSignal);
    // A reader that went away must not end the node in the middle of its work.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        velloq::noderunner::RunnerNode node(*options);
        QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&node, &signalNotifier] {
            char byte;
            [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
            signalNotifier.setEnabled(false);
            node.quit([] { QCoreApplication::exit(0); });
        });
        CommandReader commands(node);
        node.start();
        const int status = application.exec();
        // Threads still waiting hold parts of the node: they end before it.
        velloq::Scheduler::instance().unwindSuspendedThreads();
        return status;
    } catch (const std::exception& e) {
        velloq::noderunner::emitLine({"fatal", e.what()});
        return 1;
    }
}
