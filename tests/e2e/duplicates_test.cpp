// A message reaches its destination once, whatever happens on the way: a
// sender killed in the middle of a burst sends again, after its restart,
// what it had not recorded as delivered, and the destination takes nothing
// twice; a recorded enciphered connection played back from another address
// is answered as taken and stores nothing, and, once the record of arrivals
// has forgotten it, is refused by its date. Both nodes are node runners with
// messengers; a test program in between records the connection.
//
// What is taken once is the message, known by its author, id and content:
// a different message under an id taken before, from the same sender or
// another, is taken under a fresh id; a forgery that comes first under an
// author's id keeps out nothing of the author's; and a flood of distinct
// messages from one address leaves the record of what others sent whole.
#include "e2efixture.h"
#include "mailrunners.h"
#include "processfigures.h"
#include "recorder.h"
#include "support/peersocket.h"

#include "messages/messagekeys.h"
#include "messenger/arrivaldates.h"
#include "messenger/arrivalrecord.h"
#include "messenger/arrivals.h"
#include "messenger/relaying.h"
#include "messenger/returningmail.h"
#include "platform/clock.h"
#include "platform/streams.h"
#include "support/testaddresses.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
const std::string& recorderAddress = addresses::e2eC;
constexpr int burst = 50;

class DuplicatesTest : public MailRunnerTest {
protected:
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address,
                                         const std::string& password = {}, const std::vector<std::string>& more = {})
    {
        RunnerSettings settings{name, address, port, scratch / name, password};
        settings.options = {"--messenger", "600", "--log-level", "5"};
        settings.options.insert(settings.options.end(), more.begin(), more.end());
        return startListening(settings);
    }

    // ann's note to bob, passed on by the recorder, where each knows the
    // other: bob's user added ann there, so her message is taken there at
    // her word (the recorder passes on only ann's connection and would leave
    // unanswered the proof bob asks of a sender with no address on record).
    // What the recorder kept; empty when the note did not go.
    std::string recordedNote(RunnerProcess& ann, RunnerProcess& bob, const std::string& id, const std::string& text)
    {
        Recorder recorder(recorderAddress, port);
        EXPECT_TRUE(recorder.listening);
        ann.command({"know", "bob", recorderAddress});
        EXPECT_TRUE(ann.waitForLine({"known", "bob"}));
        bob.command({"know", "ann", recorderAddress});
        EXPECT_TRUE(bob.waitForLine({"known", "ann"}));
        ann.command({"send", id, "bob", text});
        if (!recorder.take())
            return {};
        const std::string recorded = recorder.passTo(bobAddress);
        // Nobody answers at the recorder's address any more, where bob knows
        // ann: a played-back claim is judged at once, as one from a person
        // who moved, and the copy is no newer than what came.
        recorder.close();
        if (!deliveredAndGone(ann, id) || !bob.waitForLine({"pair", "text", text}))
            return {};
        return recorded;
    }

    // Plays the recording back to bob from an address nobody has; his reply.
    std::string playBack(const std::string& recorded) const
    {
        const int fd = connectAsPeer(bobAddress, port, addresses::e2eReplay, 20);
        if (fd < 0)
            return {};
        const std::string reply = sendAll(fd, recorded) ? replyOn(fd) : std::string();
        ::close(fd);
        return reply;
    }

    // A node without a messenger: its messages name no author.
    std::unique_ptr<RunnerProcess> startPlain(const std::string& name, const std::string& address,
                                              const std::filesystem::path& folder)
    {
        return startListening(RunnerSettings{name, address, port, folder / name});
    }

    // Sends the message bytes to bob's node from the address, on a
    // connection of their own; bob's reply.
    std::string sendAsPeer(const std::string& from, const std::string& bytes) const
    {
        return replyFrom(bobAddress, port, from, bytes, 20);
    }

    std::size_t storedMessages(const std::filesystem::path& dataFolder) const
    {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dataFolder / "messages"))
            ++count;
        return count;
    }

    // The texts of the messages the runner took, each as often as it came.
    static std::multiset<std::string> textsTaken(const RunnerProcess& runner)
    {
        std::multiset<std::string> texts;
        for (const Fields& line : runner.lines())
            if (line.size() == 3 && line[0] == "pair" && line[1] == "text")
                texts.insert(line[2]);
        return texts;
    }

    static bool fileHolds(const std::filesystem::path& file, const std::string& text)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos;
    }

    const std::int32_t port = addresses::testPort();
};

TEST_F(DuplicatesTest, ASenderKilledInTheMiddleOfABurstDeliversEveryMessageExactlyOnce)
{
    auto bob = start("bob", bobAddress);
    auto ann = start("ann", annAddress);
    ann->command({"know", "bob", bobAddress});
    ping(*ann, bobAddress);
    // ann saves its list of people a moment after bob came on-line, on a
    // loaded machine before the kill: the restarted ann reads bob from it as
    // on-line, and his answer to its ping changes nothing.
    ASSERT_TRUE(processEventsUntil([&] { return fileHolds(scratch / "ann" / "Velloq! users", "bob"); }));
    for (int i = 0; i < burst; ++i)
        ann->command({"send", std::to_string(5001 + i), "bob", "burst " + std::to_string(i)});
    ASSERT_TRUE(processEventsUntil([&] { return messagesReceived(*bob) >= 10; }));
    ann->kill();
    const std::size_t beforeTheKill = messagesReceived(*bob);

    QElapsedTimer delivering;
    delivering.start();
    ann = start("ann", annAddress);
    ping(*ann, bobAddress);
    ASSERT_TRUE(processEventsUntil([&] { return storeIsEmpty("ann"); })) << "ann still holds " << storeListing("ann");
    const auto took = delivering.elapsed();
    settle({ann.get(), bob.get()});

    const std::multiset<std::string> texts = textsTaken(*bob);
    for (int i = 0; i < burst; ++i)
        EXPECT_EQ(texts.count("burst " + std::to_string(i)), 1u) << "burst " << i;
    EXPECT_EQ(messagesReceived(*bob), static_cast<std::size_t>(burst));
    std::cout << "figures: " << beforeTheKill << " of " << burst << " arrived before the kill; " << texts.size()
              << " taken in all, " << (texts.size() - std::set<std::string>(texts.begin(), texts.end()).size())
              << " twice; the rest delivered " << took << " ms after the restart; receiver "
              << figuresOf(bob->pid()).text() << "; restarted sender " << figuresOf(ann->pid()).text() << std::endl;
}

TEST_F(DuplicatesTest, ARecordedConnectionPlayedBackIsTakenOnceAndStoresNothing)
{
    auto bob = start("bob", bobAddress, networkPassword);
    auto ann = start("ann", annAddress, networkPassword);
    const std::string recorded = recordedNote(*ann, *bob, "6001", "said once");
    ASSERT_FALSE(recorded.empty());
    ASSERT_TRUE(stored("bob", "6001"));

    EXPECT_FALSE(playBack(recorded).empty());
    ASSERT_TRUE(waitForLog(*bob, "arrived before; it is not taken again"));
    settle({bob.get()});
    EXPECT_EQ(messagesReceived(*bob), 1u);
    EXPECT_EQ(textsTaken(*bob).count("said once"), 1u);
    // One message in bob's store, the one that came first.
    EXPECT_EQ(storedMessages(scratch / "bob"), 1u);
}

// The record of arrivals forgets a message once no honest copy of it can
// still be on its way; a recording played back after that is refused by
// the date it carries. bob comes back with his clock that much later, and
// an hour more.
TEST_F(DuplicatesTest, ARecordingPlayedBackAfterTheRecordForgotItIsRefusedByItsDate)
{
    auto bob = start("bob", bobAddress, networkPassword);
    auto ann = start("ann", annAddress, networkPassword);
    const std::string recorded = recordedNote(*ann, *bob, "6002", "said long ago");
    ASSERT_FALSE(recorded.empty());
    settle({ann.get(), bob.get()});
    bob.reset();

    const double forgotten =
        arrivalDates::oldestHonestAge(ReturningMail::defaultReturnAfterDelta, Relaying::defaultMaxHopCount) + 3600;
    bob =
        start("bob", bobAddress, networkPassword, {"--clock-ahead", std::to_string(static_cast<long long>(forgotten))});
    EXPECT_FALSE(playBack(recorded).empty());
    ASSERT_TRUE(waitForLog(*bob, arrivalDates::refusalTooOld));
    settle({bob.get()});
    EXPECT_EQ(messagesReceived(*bob), 0u);
    EXPECT_EQ(storedMessages(scratch / "bob"), 1u) << "only the message that came first";
}

TEST_F(DuplicatesTest, AnotherMessageUnderAnIdTakenBeforeIsTakenUnderAFreshId)
{
    // Ids repeat: a sender's tick count starts again at every boot, and
    // nodes count apart. Each case: bob takes two messages under id 100.
    struct Case {
        const char* what;
        bool sendersHaveMessengers;
        std::vector<std::pair<std::string, std::string>> sends; // sender, text
    };
    const std::vector<Case> cases = {
        {"ann twice, after a reboot", true, {{"ann", "first note"}, {"ann", "second note"}}},
        {"two nodes that name no author", false, {{"carl", "carl's note"}, {"dan", "dan's note"}}},
    };
    const std::map<std::string, std::string> addressOf = {
        {"ann", annAddress}, {"carl", annAddress}, {"dan", recorderAddress}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path folder = scratch / c.what;
        RunnerSettings bobSettings{"bob", bobAddress, port, folder / "bob"};
        bobSettings.options = {"--messenger", "600", "--log-level", "5"};
        auto bob = startListening(bobSettings);
        for (const auto& [name, text] : c.sends) {
            auto sender = c.sendersHaveMessengers ? startAppMessenger(name, addressOf.at(name), port, folder / name)
                                                  : startPlain(name, addressOf.at(name), folder);
            sender->command({"know", "bob", bobAddress});
            ASSERT_TRUE(sender->waitForLine({"known", "bob"}));
            sender->command({"send", "100", "bob", text});
            if (c.sendersHaveMessengers)
                ASSERT_TRUE(deliveredAndGone(*sender, "100"));
            else
                ASSERT_TRUE(sender->waitForLine({"finished", "100", "bob", ""}));
            ASSERT_TRUE(bob->waitForLine({"pair", "text", text})) << text;
        }
        settle({bob.get()});
        EXPECT_EQ(messagesReceived(*bob), 2u);
        EXPECT_EQ(logLines(*bob, "arrived before"), 0u);
        EXPECT_EQ(storedMessages(folder / "bob"), 2u);
        // The second keeps the id it came with as "idorig".
        EXPECT_TRUE(bob->waitForLine({"pair", "idorig", "100"}));
    }
}

TEST_F(DuplicatesTest, AForgeryUnderAnAuthorsIdKeepsOutNothingOfTheAuthors)
{
    auto bob = start("bob", bobAddress);
    auto ann = start("ann", annAddress);
    // A peer that gets ann's mail as well writes bob one of its own under
    // ann's name, id and kind before ann's copy comes.
    const std::string forgery = peerMessage("mallory", "", "bob", "7001",
                                            {{"text", Variant(std::string("forged note"))},
                                             {"OXtype", Variant(std::string("mail"))},
                                             {"orig", Variant(std::string("ann"))}});
    EXPECT_NE(sendAsPeer(addresses::e2eReplay, forgery).find('+'), std::string::npos);
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "forged note"}));

    ann->command({"know", "bob", bobAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ann->command({"send", "7001", "bob", "ann's own note"});
    ASSERT_TRUE(deliveredAndGone(*ann, "7001"));
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "ann's own note"}));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(logLines(*bob, "arrived before"), 0u);
    EXPECT_EQ(textsTaken(*bob).count("ann's own note"), 1u);
    EXPECT_EQ(storedMessages(scratch / "bob"), 2u);
}

TEST_F(DuplicatesTest, ACopyWhoseBundleDiffersComingFirstKeepsOutNothingOfTheAuthors)
{
    auto bob = start("bob", bobAddress);
    auto ann = start("ann", annAddress);
    const std::filesystem::path notes = scratch / "notes.txt";
    std::ofstream(notes, std::ios::binary) << std::string(3 * 8192 + 100, 'x');
    // ann reaches bob through the recorder, which holds her message back.
    QTcpServer recorder;
    ASSERT_TRUE(recorder.listen(QHostAddress(QString::fromStdString(recorderAddress)), static_cast<quint16>(port)));
    ann->command({"know", "bob", recorderAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ann->command({"mail", "7101", "bob", "the notes", notes.string()});
    ASSERT_TRUE(processEventsUntil([&] { return recorder.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> fromAnn(recorder.nextPendingConnection());
    std::string recorded;
    ASSERT_TRUE(processEventsUntil([&] {
        recorded += fromAnn->readAll().toStdString();
        return recorded.ends_with("\r\n.\r\n") && recorded.find("xxxx") != std::string::npos;
    }));

    // Every pair as ann wrote it, and one byte of the bundle another.
    std::string copy = recorded;
    const std::size_t bundle = copy.find("xxxx");
    copy[bundle + 8192 + 5] = 'y';
    EXPECT_NE(sendAsPeer(recorderAddress, copy).find('+'), std::string::npos);
    ASSERT_TRUE(bob->waitForLine({"message"}));

    const std::string reply = sendAsPeer(recorderAddress, recorded);
    EXPECT_NE(reply.find('+'), std::string::npos);
    fromAnn->write(QByteArray::fromStdString(reply));
    ASSERT_TRUE(fromAnn->waitForBytesWritten(eventTimeoutMs));
    ASSERT_TRUE(deliveredAndGone(*ann, "7101"));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(logLines(*bob, "arrived before"), 0u);
    EXPECT_EQ(messagesReceived(*bob), 2u);
    EXPECT_EQ(storedMessages(scratch / "bob"), 2u);
}

// bob's node dies after it stored ann's message with a file and before it
// put the message on record; ann never heard it was taken, and sends it
// again once bob is back. The store keeps no digest of the file: the next
// start knows the message stored by what the store keeps.
TEST_F(DuplicatesTest, AMessageWithAFileStoredByARunThatDiedBeforeItsRecordIsTakenOnce)
{
    const std::string text = "stored just before the end";
    auto bob = start("bob", bobAddress, {}, {"--die-after", "pair\ttext\t" + text + "\n"});
    auto ann = start("ann", annAddress);
    ann->command({"know", "bob", bobAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    const std::filesystem::path notes = scratch / "out" / "notes.bin";
    std::filesystem::create_directories(notes.parent_path());
    std::ofstream(notes, std::ios::binary) << std::string(5 * 8192 + 77, 'n');
    ann->command({"mail", "7201", "bob", text, notes.string()});
    ASSERT_TRUE(processEventsUntil([&] { return !bob->running(); }));
    ASSERT_TRUE(stored("bob", "7201")) << "the store wrote the message before the end";

    bob = start("bob", bobAddress);
    // ann's node starts again too, and sends what it holds at once.
    ann->kill();
    ann = start("ann", annAddress);
    ann->command({"know", "bob", bobAddress});
    ASSERT_TRUE(deliveredAndGone(*ann, "7201"));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(textsTaken(*bob).count(text), 0u);
    EXPECT_EQ(logLines(*bob, "message \"7201\" from \"ann\" arrived before"), 1u);
    EXPECT_EQ(storedMessages(scratch / "bob"), 1u);
}

TEST_F(DuplicatesTest, AFloodFromOneAddressLeavesWhatOthersSentKnown)
{
    // A record of 100 messages stands for the program's 50 000.
    constexpr int capacity = 100;
    RunnerSettings settings{"bob", bobAddress, port, scratch / "bob"};
    settings.options = {"--messenger", "600", "--log-level", "5", "--arrival-record", std::to_string(capacity)};
    auto bob = startListening(settings);

    // carl's note, as a recorder would have it.
    const std::string carlsNote = peerMessage("carl", "", "bob", "8001",
                                              {{"text", Variant(std::string("carl's note"))},
                                               {"OXtype", Variant(std::string("mail"))},
                                               {"orig", Variant(std::string("carl"))}});
    EXPECT_NE(sendAsPeer(recorderAddress, carlsNote).find('+'), std::string::npos);
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "carl's note"}));

    // More distinct messages than the record holds, all taken.
    for (int i = 0; i < capacity + 20; ++i) {
        const std::string id = std::to_string(9000 + i);
        const std::string text = "flood " + std::to_string(i);
        EXPECT_NE(sendAsPeer(addresses::e2eReplay, peerMessage("mallory", "", "bob", id,
                                                               {{"text", Variant(text)},
                                                                {"OXtype", Variant(std::string("mail"))},
                                                                {"orig", Variant(std::string("mallory"))}}))
                      .find('+'),
                  std::string::npos)
            << text;
    }
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "flood " + std::to_string(capacity + 19)}));

    // carl's note played back, from the flood's address and from carl's.
    for (const std::string& from : {addresses::e2eReplay, recorderAddress})
        EXPECT_NE(sendAsPeer(from, carlsNote).find('+'), std::string::npos) << from;
    ASSERT_TRUE(waitForLog(*bob, "arrived before; it is not taken again"));
    settle({bob.get()});
    EXPECT_EQ(textsTaken(*bob).count("carl's note"), 1u);
    EXPECT_EQ(logLines(*bob, "arrived before"), 2u);
    EXPECT_EQ(messagesReceived(*bob), static_cast<std::size_t>(capacity + 21));
}

// Under the password nothing leaves the record before its time: a node
// that floods bob with notes under its own name has those up to its
// address's share taken and the rest refused, and another sender's note is
// taken meanwhile.
TEST_F(DuplicatesTest, UnderThePasswordAFloodFromOneAddressRefusesOnlyItsOwnNotes)
{
    // A record of 8 messages stands for the program's 50 000: a share of 2.
    auto bob = start("bob", bobAddress, networkPassword, {"--arrival-record", "8"});
    auto ann = start("ann", annAddress, networkPassword);
    auto carl = start("carl", recorderAddress, networkPassword);
    for (RunnerProcess* sender : {ann.get(), carl.get()}) {
        sender->command({"know", "bob", bobAddress});
        ASSERT_TRUE(sender->waitForLine({"known", "bob"}));
    }
    // More than the whole record holds.
    for (int i = 0; i < 10; ++i)
        ann->command({"send", std::to_string(7300 + i), "bob", "flood " + std::to_string(i)});
    ASSERT_TRUE(waitForLog(*bob, Arrivals::refusalRecordFull));
    carl->command({"send", "7400", "bob", "carl's note"});
    ASSERT_TRUE(deliveredAndGone(*carl, "7400"));
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "carl's note"}));
    settle({ann.get(), bob.get(), carl.get()});
    std::size_t flood = 0;
    for (const std::string& text : textsTaken(*bob))
        flood += text.starts_with("flood ") ? 1 : 0;
    EXPECT_EQ(flood, 2u);
}

// bob's record of the messages taken comes from the earlier build, whose
// lines name a message by its author, id and kind alone: ann's message that
// the earlier build took, sent again after the upgrade, is not taken twice,
// while one whose line's period is over is taken.
TEST_F(DuplicatesTest, AMessageTheEarlierBuildTookIsNotTakenAgainAfterTheUpgrade)
{
    const auto earlierLine = [](double when, const std::string& id) {
        const std::string identity = std::string("ann") + '\0' + id + '\0' + messageKind::mail;
        return std::to_string(static_cast<long long>(when)) + "\t" + ArrivalRecord::earlierDigestOf(identity) + "\n";
    };
    const double now = Clock::current().now();
    std::filesystem::create_directories(scratch / "bob");
    writeFileAtomically(scratch / "bob" / ArrivalRecord::fileName,
                        earlierLine(now - 60, "7001")
                            + earlierLine(now - ReturningMail::defaultReturnAfterDelta - 3600, "7002"));

    auto bob = start("bob", bobAddress);
    auto ann = start("ann", annAddress);
    ann->command({"know", "bob", bobAddress});
    ping(*ann, bobAddress);
    ann->command({"send", "7001", "bob", "taken before the upgrade"});
    ann->command({"send", "7002", "bob", "taken long before"});
    ASSERT_TRUE(deliveredAndGone(*ann, "7001"));
    ASSERT_TRUE(deliveredAndGone(*ann, "7002"));
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "taken long before"}));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(textsTaken(*bob).count("taken before the upgrade"), 0u);
    EXPECT_EQ(logLines(*bob, "message \"7001\" from \"ann\" arrived before; it is not taken again"), 1u);
    EXPECT_FALSE(stored("bob", "7001"));
    EXPECT_EQ(messagesReceived(*bob), 1u);
}

} // namespace
} // namespace velloq::testing::e2e
