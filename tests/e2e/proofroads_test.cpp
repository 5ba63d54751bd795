// Under the network password, only what proves the key writes a person's
// record, on every road a person's news comes by: a UDP hello, a ping's
// answer (what a scan's batches and a DNS-SD announcement end in), an
// enciphered message, a reply to mail, a refusal. Each road is one row of
// the table, with a stranger without the key (who gets no record, no flag,
// no window and no mail) and, beside it, the honest peer who does the same
// for real and is found and delivered to as ever. Node runners over real
// TCP and UDP on loopback, the stranger a socket of the test's.
#include "e2efixture.h"
#include "mailrunners.h"
#include "support/impostor.h"
#include "support/peersocket.h"

#include "destinations/moverecords.h"
#include "platform/clock.h"
#include "platform/folderitem.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qzwire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::e2e {
namespace {

// The hello packet of a server named name.
std::string serverPacketOf(const std::string& name)
{
    return name + "\r\nlnx\r\n1.0\r\ns\r\n";
}

class ProofRoadsTest;

// One road: what a stranger without the key does on it, and what the honest
// peer does, each with what must follow.
struct Road {
    std::string name;
    std::function<void(ProofRoadsTest&)> stranger;
    std::function<void(ProofRoadsTest&)> honest;
};

class ProofRoadsTest : public EndToEndTest, public ::testing::WithParamInterface<Road> {
public:
    using EndToEndTest::port;
    using EndToEndTest::waitFor;

    // A node with the password. The node the test watches hears datagrams
    // (one node of a test does: the port's datagrams reach one socket).
    std::unique_ptr<RunnerProcess> node(const std::string& name, const std::string& address,
                                        std::vector<std::string> more = {})
    {
        RunnerSettings settings{name, address, port, scratch / name, networkPassword};
        settings.options = {"--log-level", "6"};
        settings.options.insert(settings.options.end(), more.begin(), more.end());
        return startListening(settings);
    }
    std::unique_ptr<RunnerProcess> listener(const std::string& name, const std::string& address)
    {
        return node(name, address, {"--udp", "1"});
    }
    // One whose mail waits in its store and goes through servers.
    std::unique_ptr<RunnerProcess> mailListener(const std::string& name, const std::string& address)
    {
        return node(name, address, {"--udp", "1", "--messenger", "600", "--server-messenger", "1"});
    }
    std::unique_ptr<RunnerProcess> server(const std::string& name, const std::string& address)
    {
        return node(name, address, {"--messenger", "600", "--server-messenger", "1", "--server", "1"});
    }

    // Waits until the runner has nothing under way: what the stranger set
    // off has been judged.
    static void settled(RunnerProcess& runner)
    {
        for (int round = 0, idle = 0; idle < 2; ++round) {
            ASSERT_LT(round, 100) << runner.settings().name << " kept work under way";
            const std::size_t from = runner.lines().size();
            runner.command({"settle"});
            const auto line = runner.waitForLine({"settled"}, eventTimeoutMs, from);
            ASSERT_TRUE(line && line->size() == 2);
            idle = (*line)[1] == "idle" ? idle + 1 : 0;
        }
    }

    // What the node's records keep from an earlier run, when every message
    // asked for the reply proof: the person's replies proved the key.
    void remembersRepliesProven(const std::string& name, const std::string& person) const
    {
        std::filesystem::create_directories(scratch / name);
        MoveRecords(std::make_shared<FolderItem>(scratch / name / "move records")).noteProvesReplies(person);
    }

    static void know(RunnerProcess& runner, std::vector<std::string> fields)
    {
        fields.insert(fields.begin(), "know");
        runner.command(fields);
        ASSERT_TRUE(runner.waitForLine({"known", fields[1]}));
    }

    static Fields pinged(RunnerProcess& runner, const std::string& address)
    {
        const std::size_t from = runner.lines().size();
        runner.command({"ping", address});
        const auto line = runner.waitForLine({"pinged", address}, eventTimeoutMs, from);
        return line ? *line : Fields{};
    }

    static std::string sent(RunnerProcess& runner, const std::string& id, const std::string& to)
    {
        runner.command({"send", id, to, "for " + to});
        const auto line = runner.waitForLine({"finished", id, to});
        return line && line->size() == 4 ? (*line)[3] : "no end";
    }

    // A message of name's as it comes under the cipher: what a stranger
    // plays after fetching it from that person.
    static std::string encipheredFrom(const std::string& name, const std::string& id)
    {
        static QZencryptionStandard cipher(networkPassword);
        using QZwire::textPair;
        const std::string message =
            textPair("plat", "lnx") + textPair("vers", "1.0") + textPair("fromFlags", "") + textPair("from", name)
            + textPair("type", "msg")
            + textPair("date", std::to_string(static_cast<std::int64_t>(Clock::current().now()))) + textPair("id", id)
            + std::string(QZwire::endLine);
        return QZwire::cipherHeader(cipher) + QZwire::outgoingPiece(&cipher, message);
    }

    // The reply of the node at address to bytes sent from the address from.
    std::string replyTo(const std::string& address, const std::string& from, const std::string& bytes)
    {
        const int fd = connectAsPeer(address, port, from);
        if (fd < 0)
            return {};
        std::string reply;
        if (sendAll(fd, bytes))
            reply = replyOn(fd);
        ::close(fd);
        return reply;
    }
};

// A newcomer's name from a UDP hello: a stranger's plain answer to the ping
// back records nobody, and bob's mail for the name goes nowhere; the real
// newcomer's proven answer records her, and the mail reaches her.
void helloNewcomerStranger(ProofRoadsTest& t)
{
    auto bob = t.listener("bob", addressB);
    Impostor stranger(addressC, t.port, "carol");
    ASSERT_TRUE(stranger.listening());
    stranger.sayHelloTo(addressB);
    ASSERT_TRUE(t.waitFor([&] { return stranger.answered() == 1; }));
    ProofRoadsTest::settled(*bob);
    // Nobody on record: nothing goes there.
    EXPECT_EQ(person(*bob, "carol"), (Fields{"person", "carol"}));
}

void helloNewcomerHonest(ProofRoadsTest& t)
{
    auto bob = t.listener("bob", addressB);
    auto carol = t.node("carol", addressC);
    sendDatagram(addressC, addressB, t.port, "hello\r\n" + helloPacketOf("carol"));
    ASSERT_TRUE(t.waitFor([&] { return person(*bob, "carol").size() > 2; }));
    EXPECT_EQ(person(*bob, "carol")[2], addressC);
    EXPECT_EQ(ProofRoadsTest::sent(*bob, "m1", "carol"), "");
    EXPECT_TRUE(carol->waitForLine({"message", "msg", "bob"}));
}

// The server flag from a UDP hello and a plain answer: bob's mail for a
// person off-line waits with him; a real server's proven answer makes it
// one, and the mail goes through it.
void helloServerStranger(ProofRoadsTest& t)
{
    auto bob = t.mailListener("bob", addressB);
    bob->command({"know-off-line", "ann", addressA});
    ASSERT_TRUE(bob->waitForLine({"known", "ann"}));
    Impostor stranger(addressC, t.port, "srv", "+\r\n" + serverPacketOf("srv") + std::string(QZwire::endLine));
    ASSERT_TRUE(stranger.listening());
    sendDatagram(addressC, addressB, t.port, "hello\r\n" + serverPacketOf("srv"));
    ASSERT_TRUE(t.waitFor([&] { return stranger.answered() == 1; }));
    ProofRoadsTest::settled(*bob);
    EXPECT_EQ(person(*bob, "srv"), (Fields{"person", "srv"}));
    bob->command({"send", "m1", "ann", "for ann"});
    ASSERT_TRUE(bob->waitForLine({"filed", "m1"}));
    ProofRoadsTest::settled(*bob);
    EXPECT_EQ(logLines(*bob, "through srv"), 0u);
    EXPECT_EQ(stranger.answered(), 1) << "mail was handed to the stranger";
}

void helloServerHonest(ProofRoadsTest& t)
{
    auto bob = t.mailListener("bob", addressB);
    bob->command({"know-off-line", "ann", addressA});
    ASSERT_TRUE(bob->waitForLine({"known", "ann"}));
    auto srv = t.server("srv", addressC);
    sendDatagram(addressC, addressB, t.port, "hello\r\n" + serverPacketOf("srv"));
    ASSERT_TRUE(t.waitFor([&] { return person(*bob, "srv").size() > 6; }));
    EXPECT_EQ(person(*bob, "srv")[6], "s");
    bob->command({"send", "m1", "ann", "for ann"});
    EXPECT_TRUE(t.waitFor([&] { return logLines(*srv, "Arrival from bob for forwarding to ann") > 0; }));
}

// A ping's answer, as every scan's batch and every announcement ends in: a
// plain answer under a new name records nobody; a proven one does.
void pingAnswerStranger(ProofRoadsTest& t)
{
    auto bob = t.node("bob", addressB);
    Impostor stranger(addressC, t.port, "carol");
    ASSERT_TRUE(stranger.listening());
    EXPECT_EQ(ProofRoadsTest::pinged(*bob, addressC), (Fields{"pinged", addressC, ""}));
    EXPECT_EQ(person(*bob, "carol"), (Fields{"person", "carol"}));
}

void pingAnswerHonest(ProofRoadsTest& t)
{
    auto bob = t.node("bob", addressB);
    auto carol = t.node("carol", addressC);
    EXPECT_EQ(ProofRoadsTest::pinged(*bob, addressC), (Fields{"pinged", addressC, "carol"}));
    EXPECT_EQ(person(*bob, "carol").at(2), addressC);
    EXPECT_EQ(ProofRoadsTest::sent(*bob, "m1", "carol"), "");
}

// An enciphered message that a stranger fetched from ann and plays to bob,
// who never met her: it records nobody at the stranger's address, and bob's
// mail for ann goes nowhere; ann's own message records her where she is.
void playedMessageStranger(ProofRoadsTest& t)
{
    auto bob = t.node("bob", addressB);
    Impostor stranger(addressC, t.port, "ann");
    ASSERT_TRUE(stranger.listening());
    EXPECT_TRUE(t.replyTo(addressB, addressC, ProofRoadsTest::encipheredFrom("ann", "p1")).starts_with("+\r\n"));
    ProofRoadsTest::settled(*bob);
    EXPECT_EQ(person(*bob, "ann"), (Fields{"person", "ann"}));
    EXPECT_LE(stranger.answered(), 1) << "mail was handed to the stranger";
}

void playedMessageHonest(ProofRoadsTest& t)
{
    auto bob = t.node("bob", addressB);
    auto ann = t.node("ann", addressA);
    ProofRoadsTest::know(*ann, {"bob", addressB});
    EXPECT_EQ(ProofRoadsTest::sent(*ann, "m1", "bob"), "");
    ASSERT_TRUE(bob->waitForLine({"message", "msg", "ann"}));
    EXPECT_EQ(person(*bob, "ann").at(2), addressA);
    EXPECT_EQ(ProofRoadsTest::sent(*bob, "m2", "ann"), "");
    EXPECT_TRUE(ann->waitForLine({"message", "msg", "bob"}));
}

// bob's replies have proven the key, though he never answered one of ann's
// pings (an earlier run of hers asked every message for the proof; a
// message asks it now only of those so marked): a host at his address
// afterwards that answers "+" without the proof takes none of his mail; bob
// himself does.
void replyProofStranger(ProofRoadsTest& t)
{
    t.remembersRepliesProven("ann", "bob");
    auto ann = t.node("ann", addressA);
    auto bob = t.node("bob", addressB);
    ProofRoadsTest::know(*ann, {"bob", addressB});
    ASSERT_EQ(ProofRoadsTest::sent(*ann, "m1", "bob"), "");
    bob->kill();
    Impostor host(addressB, t.port, "bob");
    ASSERT_TRUE(host.listening());
    ProofRoadsTest::know(*ann, {"bob", addressB});
    EXPECT_NE(ProofRoadsTest::sent(*ann, "m2", "bob"), "");
    EXPECT_EQ(logLines(*ann, "to bob delivered"), 0u);
}

void replyProofHonest(ProofRoadsTest& t)
{
    t.remembersRepliesProven("ann", "bob");
    auto ann = t.node("ann", addressA);
    auto bob = t.node("bob", addressB);
    ProofRoadsTest::know(*ann, {"bob", addressB});
    ASSERT_EQ(ProofRoadsTest::sent(*ann, "m1", "bob"), "");
    EXPECT_EQ(ProofRoadsTest::sent(*ann, "m2", "bob"), "");
    EXPECT_TRUE(bob->waitForLine({"message", "msg", "ann"}));
}

// "That name is in use": a stranger's refusal of ann's pings, in words of
// its choice or naming an address, tells her owner nothing; the refusal of
// a node with the key is told, once a run.
void nameInUseStranger(ProofRoadsTest& t)
{
    auto ann = t.node("ann", addressA);
    {
        Impostor stranger(addressC, t.port, "x", QZwire::refusedReply("that name is in use at call 555-0100"));
        ASSERT_TRUE(stranger.listening());
        ProofRoadsTest::pinged(*ann, addressC);
    }
    Impostor stranger(addressC, t.port, "x", QZwire::refusedReply("that name is in use at " + addressB));
    ASSERT_TRUE(stranger.listening());
    ProofRoadsTest::pinged(*ann, addressC);
    ProofRoadsTest::settled(*ann);
    EXPECT_FALSE(ann->printed({"name-in-use"}));
}

void nameInUseHonest(ProofRoadsTest& t)
{
    auto ann = t.node("ann", addressA);
    auto bob = t.node("bob", addressB);
    auto namesake = t.node("ann", addressC);
    EXPECT_EQ(ProofRoadsTest::pinged(*bob, addressC), (Fields{"pinged", addressC, "ann"}));
    ProofRoadsTest::pinged(*ann, addressB);
    EXPECT_TRUE(ann->waitForLine({"name-in-use", addressC}));
}

// A peer that follows the protocol and gives no proof at all: where the user
// put it by hand it answers, is on-line and is delivered to; the same peer,
// where nobody vouches for it, is a stranger.
void partsPeerStranger(ProofRoadsTest& t)
{
    auto ann = t.node("ann", addressA);
    Impostor pat(addressC, t.port, "pat");
    ASSERT_TRUE(pat.listening());
    EXPECT_EQ(ProofRoadsTest::pinged(*ann, addressC), (Fields{"pinged", addressC, ""}));
    EXPECT_EQ(person(*ann, "pat"), (Fields{"person", "pat"}));
}

void partsPeerHonest(ProofRoadsTest& t)
{
    auto ann = t.node("ann", addressA);
    Impostor pat(addressC, t.port, "pat");
    ASSERT_TRUE(pat.listening());
    ProofRoadsTest::know(*ann, {"pat", addressC});
    EXPECT_EQ(ProofRoadsTest::pinged(*ann, addressC), (Fields{"pinged", addressC, "pat"}));
    EXPECT_EQ(person(*ann, "pat").at(3), "1");
    EXPECT_EQ(ProofRoadsTest::sent(*ann, "m1", "pat"), "");
    EXPECT_TRUE(t.replyTo(addressA, addressC, ProofRoadsTest::encipheredFrom("pat", "p1")).starts_with("+\r\n"));
    EXPECT_TRUE(ann->waitForLine({"message", "msg", "pat"}));
    EXPECT_EQ(person(*ann, "pat").at(2), addressC);
}

TEST_P(ProofRoadsTest, AStrangerWithoutTheKeyWinsNothing)
{
    GetParam().stranger(*this);
}

TEST_P(ProofRoadsTest, TheHonestPeerIsFoundAndDeliveredTo)
{
    GetParam().honest(*this);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Roads, ProofRoadsTest, ::testing::Values(
    Road{"HelloUnderANewcomersName", helloNewcomerStranger, helloNewcomerHonest},
    Road{"HelloWithTheServerFlag", helloServerStranger, helloServerHonest},
    Road{"PingAnswer", pingAnswerStranger, pingAnswerHonest},
    Road{"PlayedMessage", playedMessageStranger, playedMessageHonest},
    Road{"ReplyAfterAReplyProof", replyProofStranger, replyProofHonest},
    Road{"NameInUseRefusal", nameInUseStranger, nameInUseHonest},
    Road{"PeerThatGivesNoProof", partsPeerStranger, partsPeerHonest}),
    [](const ::testing::TestParamInfo<Road>& road) { return road.param.name; });
// clang-format on

} // namespace
} // namespace velloq::testing::e2e
