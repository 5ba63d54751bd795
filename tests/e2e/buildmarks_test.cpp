// What ann's node believes of bob's build (whether his node takes blocks
// bound to their connection, whether his replies prove the key) under the
// network password, against a host of the LAN without the key that forges
// or strips words: a stranger answering "- bad cryptformat" at the address
// where ann's user put bob, who never proved the key; a host in the middle
// of ann's connections to bob (answering for his address, as ARP lets any
// host do) that strips "blocks bound" from one of his proven answers to a
// ping, before ann mails him, after his node restarted, or once he took her
// bound blocks in this run; and one that strips the reply's proof line from
// his answer and then swallows ann's next note with a plain "+". Each row
// ends the same way: every message of ann's that the host or the stranger
// recorded is played to bob rearranged (two blocks swapped) and saves
// nothing, and nothing ann counted delivered is missing at bob.
#include "e2efixture.h"
#include "hostinthemiddle.h"
#include "mailrunners.h"
#include "recordedblocks.h"
#include "support/casenames.h"
#include "support/filebytes.h"
#include "support/peersocket.h"

#include "support/testaddresses.h"
#include "transport/qzwire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
const std::string& playerAddress = addresses::e2eReplay;

// A file of several blocks.
constexpr std::size_t fileSize = 600000;

class BuildMarksTest;

struct Row {
    const char* name;
    // bob runs behind the host in the middle (else a stranger holds his
    // address and he is started only for the plays).
    bool behindHost;
    std::function<void(BuildMarksTest&)> steps;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

class BuildMarksTest : public MailRunnerTest, public ::testing::WithParamInterface<Row> {
public:
    using MailRunnerTest::becomes;
    using MailRunnerTest::deliveredAndGone;
    using MailRunnerTest::ping;
    using MailRunnerTest::scratch;
    using MailRunnerTest::settle;
    using MailRunnerTest::waitForLog;

    // ann at her address on the port everyone uses; bob at his on another,
    // behind the host, and a host the other way, so that his connections to
    // ann come from his address too.
    void SetUp() override
    {
        std::filesystem::create_directories(autoSave);
        if (!GetParam().behindHost)
            return;
        toBob = std::make_unique<HostInTheMiddle>(bobAddress, port, bobAddress, bobsPort, annAddress);
        toAnn = std::make_unique<HostInTheMiddle>(annAddress, bobsPort, annAddress, port, bobAddress);
        ASSERT_TRUE(toBob->listening && toAnn->listening);
        startBob();
        ann = start("ann", annAddress, port);
        meet();
    }

    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, std::int32_t onPort)
    {
        RunnerSettings settings{name, address, onPort, scratch / name, networkPassword};
        // The server messenger carries the user's deletions.
        settings.options = {"--messenger",        "600", "--app-messenger", "1",
                            "--server-messenger", "1",   "--log-level",     "5"};
        if (name == "bob")
            settings.autoSave = autoSave;
        return startListening(settings);
    }
    void startBob() { bob = start("bob", bobAddress, bobsPort); }
    // bob's node ends and starts again on his files; what it printed before
    // is kept.
    void restartBob()
    {
        ASSERT_EQ(bob->terminate(), 0);
        bobBefore.insert(bobBefore.end(), bob->lines().begin(), bob->lines().end());
        startBob();
    }
    // What bob printed in this run and the ones before.
    std::vector<Fields> bobsLines() const
    {
        std::vector<Fields> lines = bobBefore;
        lines.insert(lines.end(), bob->lines().begin(), bob->lines().end());
        return lines;
    }

    // Each knows the other at their address by the user's word.
    void meet()
    {
        ann->command({"know", "bob", bobAddress});
        ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
        if (bob) {
            bob->command({"know", "ann", annAddress});
            ASSERT_TRUE(bob->waitForLine({"known", "ann"}));
        }
    }

    // The host strips from bob's next answers to a ping, the line that
    // begins with prefix (the first such line alone when first).
    void stripFromPingAnswers(const std::string& prefix, bool first, int answers)
    {
        toBob->setAnswering([=, left = answers](const HostInTheMiddle::Connection& c) mutable {
            if (left <= 0 || !HostInTheMiddle::pingAnswerOf(c.answer, "bob"))
                return std::optional<std::string>(c.answer);
            --left;
            if (!first)
                return std::optional<std::string>(HostInTheMiddle::withoutLines(c.answer, prefix));
            const std::size_t at = c.answer.find("\r\n" + prefix);
            return std::optional<std::string>(
                at == std::string::npos ? c.answer
                                        : c.answer.substr(0, at) + c.answer.substr(c.answer.find("\r\n", at + 2)));
        });
    }
    // ann pings bob through the host; his answer, stripped, reached her.
    void pingStripped(const std::string& prefix, bool first = false)
    {
        stripFromPingAnswers(prefix, first, 1);
        ping(*ann, bobAddress);
        const auto& sent = toBob->connections();
        ASSERT_TRUE(std::ranges::any_of(sent, [&](const auto& c) {
            return c->told && HostInTheMiddle::pingAnswerOf(*c->told, "bob") && *c->told != c->answer;
        })) << "no answer of bob's was stripped";
    }

    // ann mails bob a file, or sends him a note.
    void mailFile(const std::string& id, int seed)
    {
        const std::filesystem::path file = scratch / "out" / id / "plan.bin";
        writeFile(file, patternedBytes(fileSize, seed));
        ann->command({"mail", id, "bob", "plan " + id, file.string()});
        files.push_back(fileBytes(file));
        texts.insert("plan " + id);
        atBob[id] = {"arrived", id, "1"};
    }
    void sendNote(const std::string& id, const std::string& text)
    {
        ann->command({"send", id, "bob", text});
        texts.insert(text);
        atBob[id] = {"pair", "text", text};
    }
    // The message arrived at bob and ann counted it delivered.
    void arrives(const std::string& id)
    {
        EXPECT_TRUE(bob->waitForLine(atBob.at(id))) << id << " did not reach bob";
        EXPECT_TRUE(deliveredAndGone(*ann, id)) << id << " was not counted delivered";
    }

    // Every message connection of ann's that the host, or the stranger,
    // recorded, rearranged where it has blocks enough, played to bob from
    // an address of the player's own: bob saves nothing, and answers no "+".
    void playsChangeNothing(const std::vector<std::string>& recordings)
    {
        settle({ann.get(), bob.get()});
        const std::size_t placed = count(*bob, {"placed"});
        const std::size_t messages = messagesReceived(*bob);
        int played = 0;
        for (const std::string& recording : recordings) {
            Blocks blocks = cutIntoBlocks(recording);
            if (blocks.size() < 6 || blocks[3].size() != blocks[4].size())
                continue;
            std::swap(blocks[3], blocks[4]);
            const std::string answer = replyFrom(bobAddress, bobsPort, playerAddress, joined(blocks));
            EXPECT_FALSE(answer.starts_with("+")) << answer;
            ++played;
        }
        EXPECT_GT(played, 0) << "nothing of ann's was recorded to play";
        settle({ann.get(), bob.get()});
        EXPECT_EQ(count(*bob, {"placed"}), placed) << "bob placed a file that ann never sent";
        EXPECT_EQ(messagesReceived(*bob), messages) << "bob took a message that ann never sent";
    }
    // What ann wrote on the host's connections that looked like mail.
    std::vector<std::string> recordedByTheHost() const
    {
        std::vector<std::string> recordings;
        for (const auto& c : toBob->connections())
            if (HostInTheMiddle::longMessage(c->sent))
                recordings.push_back(c->sent);
        return recordings;
    }

    // Every note bob took is one of ann's, and every file he placed is one
    // she mailed; whatever ann counted delivered, bob has.
    void nothingFalseAtBob()
    {
        const std::vector<Fields> lines = bobsLines();
        for (const Fields& line : lines) {
            if (line.size() == 3 && line[0] == "pair" && line[1] == "text") {
                EXPECT_TRUE(texts.contains(line[2])) << "bob took a note ann never sent";
            }
            if (line.size() == 3 && line[0] == "placed") {
                EXPECT_EQ(std::ranges::count(files, fileBytes(line[2])), 1) << "bob placed a file ann never sent";
            }
        }
        for (const auto& [id, line] : atBob) {
            if (std::ranges::count(ann->lines(), Fields{"changed", id, "11"}) > 0) {
                EXPECT_GT(std::ranges::count(lines, line), 0)
                    << "ann counted " << id << " delivered, and bob never had it";
            }
        }
    }

    static std::size_t count(const RunnerProcess& runner, const Fields& prefix)
    {
        return static_cast<std::size_t>(std::ranges::count_if(runner.lines(), [&](const Fields& line) {
            return line.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), line.begin());
        }));
    }

    const std::int32_t port = addresses::testPort();
    const std::int32_t bobsPort = addresses::testPort(1);
    const std::filesystem::path autoSave = scratch / "received";
    std::unique_ptr<HostInTheMiddle> toBob;
    std::unique_ptr<HostInTheMiddle> toAnn;
    std::unique_ptr<RunnerProcess> bob;
    std::vector<Fields> bobBefore;
    std::unique_ptr<RunnerProcess> ann;
    // What bob prints for each message of ann's once he has it, by its id;
    // the bytes of each file she mailed.
    std::map<std::string, Fields> atBob;
    std::vector<std::string> files;
    // The text of each message of hers.
    std::set<std::string> texts;
};

// A stranger at an address, without the key: it takes every connection and
// answers "- bad cryptformat", as an earlier build does to bound blocks,
// keeping what each sender wrote: once a ping's one short block came, or a
// file's blocks and the shorter text after them.
class Refuser {
public:
    static bool whole(const std::string& sent)
    {
        const Blocks blocks = cutIntoBlocks(sent);
        const auto first = HostInTheMiddle::firstBlockLength(sent);
        if (blocks.size() < 2 || !first)
            return false;
        // A ping's text is one short block; a message's opens with a
        // longer one, its catalog.
        if (*first < 1024)
            return true;
        return blocks.size() >= 6 && blocks.back().size() < blocks[blocks.size() - 2].size();
    }

    Refuser(const std::string& address, std::int32_t port)
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                auto& link = links.emplace_back(std::make_unique<Link>());
                link->socket.reset(socket);
                Link* raw = link.get();
                QObject::connect(socket, &QTcpSocket::readyRead, [raw] {
                    raw->sent += raw->socket->readAll().toStdString();
                    if (!raw->answered && whole(raw->sent)) {
                        raw->answered = true;
                        raw->socket->write(
                            QByteArray::fromStdString(QZwire::refusedReply(QZwire::refusal::badCryptFormat)));
                    }
                });
            }
        });
        listening = server.listen(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(port));
    }
    // What the senders wrote that looked like mail.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> sent;
        for (const auto& link : links)
            if (HostInTheMiddle::longMessage(link->sent))
                sent.push_back(link->sent);
        return sent;
    }

    bool listening = false;

private:
    struct Link {
        std::unique_ptr<QTcpSocket> socket;
        std::string sent;
        bool answered = false;
    };
    QTcpServer server;
    std::vector<std::unique_ptr<Link>> links;
};

const Row rows[] = {
    {"an unproven refusal at the address of a person the user put there who never proved the key", false,
     [](BuildMarksTest& t) {
         // bob is away; a stranger answers at his address. ann's clock stands
         // still but when the test moves it, past every pause of her mail.
         Refuser stranger(bobAddress, t.port);
         ASSERT_TRUE(stranger.listening);
         RunnerSettings settings{"ann", annAddress, t.port, t.scratch / "ann", networkPassword};
         settings.options = {"--messenger", "600", "--app-messenger", "1", "--log-level", "5", "--manual-clock", "1"};
         t.ann = startListening(settings);
         t.meet();
         t.mailFile("7101", 1);
         ASSERT_TRUE(BuildMarksTest::waitForLog(*t.ann, "opens no bound blocks"));
         for (const char* pause : {"6000", "12000", "24000"}) {
             BuildMarksTest::settle({t.ann.get()});
             t.ann->command({"advance", pause});
             ASSERT_TRUE(t.ann->waitForLine({"advanced", pause}));
         }
         BuildMarksTest::settle({t.ann.get()});
         // bob, back, at his address on the other port: plays reach him there.
         t.startBob();
         t.bob->command({"know", "ann", annAddress});
         ASSERT_TRUE(t.bob->waitForLine({"known", "ann"}));
         t.playsChangeNothing(stranger.messages());
     }},
    {"blocks bound stripped from one proven answer", true,
     [](BuildMarksTest& t) {
         BuildMarksTest::ping(*t.ann, bobAddress);
         t.pingStripped("blocks bound");
         t.mailFile("7201", 1);
         t.arrives("7201");
         t.playsChangeNothing(t.recordedByTheHost());
     }},
    {"blocks bound stripped after the receiver restarted", true,
     [](BuildMarksTest& t) {
         t.sendNote("7301", longNote('a'));
         t.arrives("7301");
         BuildMarksTest::settle({t.ann.get(), t.bob.get()});
         t.restartBob();
         t.pingStripped("blocks bound");
         t.mailFile("7302", 2);
         t.arrives("7302");
         t.playsChangeNothing(t.recordedByTheHost());
     }},
    {"blocks bound stripped once the receiver took bound blocks in this run", true,
     [](BuildMarksTest& t) {
         t.sendNote("7401", longNote('a'));
         t.arrives("7401");
         t.pingStripped("blocks bound");
         t.sendNote("7402", longNote('b'));
         t.arrives("7402");
         // ann's user deletes bob, the act that forgets what his build
         // showed, and the host strips "blocks bound" from every answer of
         // his from then on: ann has him again from his first proven answer,
         // which looks like an earlier build's, and sends him the earlier
         // framing; his proven refusal of it is his word that he takes bound
         // blocks, and the note goes again in them at once.
         t.stripFromPingAnswers("blocks bound", false, 1000);
         t.ann->command({"delete", "bob"});
         ASSERT_TRUE(BuildMarksTest::becomes(*t.ann, "bob", false));
         BuildMarksTest::ping(*t.ann, bobAddress);
         ASSERT_TRUE(BuildMarksTest::becomes(*t.ann, "bob", true));
         t.sendNote("7403", longNote('c'));
         t.arrives("7403");
         EXPECT_TRUE(BuildMarksTest::waitForLog(*t.ann, "proves that it takes bound blocks"));
         t.playsChangeNothing(t.recordedByTheHost());
     }},
    {"the reply's proof line stripped from one answer, then a plain + forged", true,
     [](BuildMarksTest& t) {
         t.sendNote("7501", longNote('a'));
         t.arrives("7501");
         t.pingStripped("proof ", true);
         // The host swallows ann's next note: bob cannot open it, and ann
         // hears a plain "+".
         t.toBob->setSpoiling([spoilt = false](const std::string& sent) mutable -> std::optional<bool> {
             if (spoilt)
                 return false;
             if (!HostInTheMiddle::firstBlockLength(sent))
                 return std::nullopt;
             spoilt = HostInTheMiddle::opensWithLongBlock(sent);
             return spoilt;
         });
         t.toBob->setAnswering([](const HostInTheMiddle::Connection& c) {
             return std::optional<std::string>(c.spoilt ? QZwire::acceptedReply("") : c.answer);
         });
         t.sendNote("7502", longNote('b'));
         ASSERT_TRUE(BuildMarksTest::deliveredAndGone(*t.ann, "7502"));
         EXPECT_TRUE(std::ranges::any_of(t.toBob->connections(), [](const auto& c) { return c->spoilt; }));
         t.playsChangeNothing(t.recordedByTheHost());
     }},
};

TEST_P(BuildMarksTest, NoStrangerLowersWhatAPersonsBuildShowed)
{
    GetParam().steps(*this);
    if (HasFatalFailure())
        return;
    settle({ann.get(), bob.get()});
    nothingFalseAtBob();
}

INSTANTIATE_TEST_SUITE_P(Rows, BuildMarksTest, ::testing::ValuesIn(rows),
                         [](const auto& instance) { return caseName(instance.param.name); });

} // namespace
} // namespace velloq::testing::e2e
