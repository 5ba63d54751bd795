// How long a start of the program takes to restore a message store of many
// undelivered messages (for two sizes, to show how the time grows), what a
// person coming on-line costs beside such a store, and how long one message
// takes to reach many destinations. Everything runs in this
// process: the store is written straight to a temporary folder (as many
// earlier runs would have left it), and the send goes from a node on
// 127.0.0.2 to receiving nodes on 127.0.0.3 and on, 25 destinations each: one
// listener alone would keep only so many connections waiting.
//
//   mailstore_bench [--counts N,N,...] [--destinations N] [--port P]
//
// Prints the restore time per store size and per message, the time of an
// on-line of a person for whom nothing waits, and for the send
// the time until the node had every connection and until every destination
// had the message and it left the store.
#include "destinations/qzdestinationlist.h"
#include "foundation/application.h"
#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "foundation/serializable.h"
#include "messages/messagekeys.h"
#include "messenger/qzmessenger.h"
#include "node/nodeparts.h"
#include "node/runningnode.h"
#include "platform/threads.h"
#include "support/eventwait.h"
#include "support/loopbacknodesettings.h"
#include "support/testproofs.h"

#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace velloq;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string senderAddress = "127.0.0.2";
constexpr int destinationsPerReceiver = 25;

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

class BenchApplication : public Application {
public:
    BenchApplication() { setApp(this); }
    ~BenchApplication() override { setApp(nullptr); }
    logger* theLog() override { return &log; }
    bool quitting() const override { return false; }
    void quit(int exitCode) override
    {
        std::fprintf(stderr, "mailstore_bench: the fatal reporter quit with %d\n", exitCode);
        std::exit(1);
    }
    void showMessageBox(const std::string& text) override
    {
        std::fprintf(stderr, "mailstore_bench: %s\n", text.c_str());
    }

    logger log;
};

// The owner of every node of the benchmark: counts the messages the nodes
// without a messenger take (each answered "+").
class CountingOwner : public NodeOwner {
public:
    void messageReceived(const QZmessageRef&, const std::string&) override { ++received; }
    void itemsArrived(const QZmessageRef&, const listRef&, const std::string&) override {}
    void mailCameBack(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void itemKept(const attachmentsStuff::keptItem&) override {}
    void nameInUse(const std::string&) override {}
    bool quitting() const override { return false; }
    int received = 0;
};

std::unique_ptr<RunningNode> makeNode(const std::string& name, const std::string& address, int port,
                                      const fs::path& folder, NodeSettings::Messenger messenger, NodeOwner& owner)
{
    NodeSettings settings = testing::loopbackNodeSettings(name, address, port, folder);
    settings.messenger = messenger;
    return std::make_unique<RunningNode>(std::move(settings), owner);
}

void writeFile(const fs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// count undelivered mails to bob, as a store that many runs filled: ids and
// dates rise together.
void writeStore(const fs::path& folder, QZnode& node, int count)
{
    fs::create_directories(folder / "messages");
    fs::create_directories(folder / "envelopes");
    auto dests = std::make_shared<list>();
    dests->append("bob");
    const double firstDate = 3'900'000'000.0;
    const auto pictures = std::make_shared<PictureStore>();
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(1'700'000'000'000'000LL + i);
        auto msg = std::make_shared<QZmessage>("msg", node, "bob", firstDate + i);
        msg->set(messageKey::id, id);
        msg->set(messageKey::text, "message number " + std::to_string(i) + "\rwith a second line");
        msg->set(messageKey::OXtype, messageKind::mail);
        msg->set(messageKey::orig, node.myname());
        auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, pictures, "message number", dests, dests, 1e9);
        writeFile(folder / "messages" / id, SerializableStuff::serializeToString(Variant(msg)));
        writeFile(folder / "envelopes" / id, SerializableStuff::serializeToString(Variant(delivery)));
    }
}

void benchRestore(const fs::path& scratch, int count, int port)
{
    const fs::path folder = scratch / ("store " + std::to_string(count));
    CountingOwner owner;
    {
        const auto writer = makeNode("ann", senderAddress, port, folder, NodeSettings::Messenger::none, owner);
        writeStore(folder, NodeParts::of(*writer).node(), count);
        NodeParts::of(*writer).node().close();
    }
    // The node's start, then the restore of its store.
    const auto start = SteadyClock::now();
    const auto ann = makeNode("ann", senderAddress, port, folder, NodeSettings::Messenger::engine, owner);
    const double took = secondsSince(start);
    QZmessenger& messenger = *NodeParts::of(*ann).engine();
    if (messenger.expirationQueue().queue().size() != static_cast<std::size_t>(count))
        throw std::runtime_error("the restore filed " + std::to_string(messenger.expirationQueue().queue().size())
                                 + " of " + std::to_string(count) + " messages");
    std::printf("restore of %7d messages: %7.3f s  (%.1f us per message)\n", count, took, took * 1e6 / count);
    // A person for whom nothing waits comes on-line, over and over, as a
    // peer that floods the node with messages comes on-line with each.
    constexpr int onLines = 1000;
    const auto comingOnLine = SteadyClock::now();
    for (int i = 0; i < onLines; ++i)
        messenger.requeuing().queuePendingMessages("cy");
    const double onLineTook = secondsSince(comingOnLine);
    std::printf("  with them stored for others, %d on-lines of a person: %7.3f s  (%.1f us each)\n", onLines,
                onLineTook, onLineTook * 1e6 / onLines);
    // What going through the whole store costs, as a re-queue of every
    // message still does, and as an on-line did before it cost only the
    // mail waiting for the person.
    const auto walking = SteadyClock::now();
    const QZenvelopeIteratorRef walk = messenger.store().iterateEnvelopes();
    QZenvelopeRef envelope;
    while (walk->nextEnvelope(envelope))
        yieldToOtherThreads();
    std::printf("  one walk over the whole store: %7.3f s\n", secondsSince(walking));
    std::fflush(stdout);
    ann->close();
}

void benchSend(const fs::path& scratch, int destinations, int port)
{
    CountingOwner counting;
    const auto sender =
        makeNode("ann", senderAddress, port, scratch / "ann", NodeSettings::Messenger::engine, counting);
    std::vector<std::unique_ptr<RunningNode>> receivers;
    auto names = std::make_shared<list>();
    for (int i = 0; i < destinations; ++i) {
        const std::string address = "127.0.0." + std::to_string(3 + i / destinationsPerReceiver);
        if (i % destinationsPerReceiver == 0) {
            receivers.push_back(makeNode("bob" + std::to_string(receivers.size()), address, port,
                                         scratch / ("bob" + std::to_string(receivers.size())),
                                         NodeSettings::Messenger::none, counting));
            receivers.back()->startListening();
        }
        char name[16];
        std::snprintf(name, sizeof name, "p%03d", i);
        NodeParts::of(*sender).node().destinations()->addTCPIP(name, address, true, "", "1.0", "", true,
                                                               TestProofs::trusted());
        names->append(std::string(name));
    }
    QZmessenger& messenger = *NodeParts::of(*sender).engine();
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::OXtype, messageKind::mail);

    const std::string id = messenger.store().newMessageID();
    const auto start = SteadyClock::now();
    messenger.sendAsync(id, "one message for many", names, nullptr, nullptr, extras, 0);
    if (!testing::processEventsUntil(
            [&] {
                return NodeParts::of(*sender).node().sending().liveCount() >= destinations || counting.received > 0;
            },
            600000))
        throw std::runtime_error("the node never had every connection");
    const double handedOver = secondsSince(start);
    if (!testing::processEventsUntil([&] { return !messenger.envelopes()->defined(id); }, 600000))
        throw std::runtime_error("the message never reached every destination: " + std::to_string(counting.received)
                                 + " of " + std::to_string(destinations));
    const double delivered = secondsSince(start);
    std::printf("one message to %d destinations: every connection made after %.3f s, delivered to all and out "
                "of the store after %.3f s (%d arrivals)\n",
                destinations, handedOver, delivered, counting.received);
    sender->close();
    for (const auto& receiver : receivers)
        receiver->close();
}

std::vector<int> parseCounts(const std::string& text)
{
    std::vector<int> counts;
    std::stringstream in(text);
    for (std::string piece; std::getline(in, piece, ',');)
        counts.push_back(std::atoi(piece.c_str()));
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::vector<int> counts{10000, 100000};
    int destinations = 200;
    int port = 41700;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--counts")
            counts = parseCounts(argv[i + 1]);
        else if (option == "--destinations")
            destinations = std::atoi(argv[i + 1]);
        else if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: %s [--counts N,N,...] [--destinations N] [--port P]\n", argv[0]);
            return 2;
        }
    }
    BenchApplication app;
    const fs::path scratch = fs::temp_directory_path() / ("velloq-store-bench-" + std::to_string(::getpid()));
    try {
        for (const int count : counts)
            benchRestore(scratch, count, port);
        benchSend(scratch, destinations, port);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mailstore_bench: %s\n", e.what());
        fs::remove_all(scratch);
        return 1;
    }
    fs::remove_all(scratch);
    return 0;
}
