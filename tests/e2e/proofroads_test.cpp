// Under the network password, only what proves the key writes a person's
// record, on every road a person's news comes by: a UDP hello, a ping's
// answer (what a scan's batches and a DNS-SD announcement end in), an
// enciphered message, a reply to mail, a refusal, a server's list of people,
// a rename, a deletion, a move, mail handed to a server for others. Each
// road is one row of the table, with a stranger without the key (who gets
// no record, no flag, no window and no mail) and, beside it, the honest
// peer who does the same for real and is found and delivered to as ever: a
// newcomer, a real server, a person who moves, one machine at two
// addresses, a peer that follows the protocol without proofs. Node runners
// over real TCP and UDP on loopback, the stranger a socket of the test's.
#include "e2efixture.h"
#include "mailrunners.h"
#include "support/impostor.h"
#include "support/peersocket.h"

#include "destinations/moverecords.h"
#include "messages/messagekeys.h"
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
#include <utility>
#include <vector>

namespace velloq::testing::e2e {
namespace {

// The hello packet of a server named name.
std::string serverPacketOf(const std::string& name)
{
    return name + "\r\nlnx\r\n1.0\r\ns\r\n";
}

class ProofRoadsTest;

// The pairs of a message after its header, in their order.
using Pairs = std::vector<std::pair<std::string, Variant>>;

// One road: what a stranger without the key does on it, and what the honest
// peer does, each with what must follow.
struct Road {
    std::string name;
    std::function<void(ProofRoadsTest&)> stranger;
    std::function<void(ProofRoadsTest&)> honest;
};

// A row prints as its name, in a failure and in the name of its case.
void PrintTo(const Road& road, std::ostream* os)
{
    *os << road.name;
}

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
    // One whose messenger takes control messages: renames, deletions,
    // name lists.
    std::unique_ptr<RunnerProcess> mailNode(const std::string& name, const std::string& address)
    {
        return node(name, address, {"--messenger", "600", "--server-messenger", "1"});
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

    // bob hears of zed only from the server srv's list of people: zed has
    // no address on record with him, and mail for zed goes through srv.
    static void learnsZedFrom(RunnerProcess& bob, RunnerProcess& srv)
    {
        srv.command({"know-off-line", "zed", addresses::e2eReplay});
        ASSERT_TRUE(srv.waitForLine({"known", "zed"}));
        ASSERT_EQ(pinged(bob, srv.settings().address), (Fields{"pinged", srv.settings().address, "srv"}));
        ASSERT_TRUE(waitFor([&] { return person(bob, "zed").size() > 2; }));
        ASSERT_EQ(addressOn(bob, "zed"), "");
    }

    // The address the runner has on record for the person: empty for one
    // known by name only, "no record" for one it does not know.
    static std::string addressOn(RunnerProcess& runner, const std::string& name)
    {
        const Fields fields = person(runner, name);
        return fields.size() > 2 ? fields[2] : "no record";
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

    // Whether the messenger's mail went to every one of its people.
    static bool delivered(RunnerProcess& runner, const std::string& id)
    {
        return runner.waitForLine({"changed", id, "11"}).has_value();
    }

    static std::string sent(RunnerProcess& runner, const std::string& id, const std::string& to)
    {
        runner.command({"send", id, to, "for " + to});
        const auto line = runner.waitForLine({"finished", id, to});
        return line && line->size() == 4 ? (*line)[3] : "no end";
    }

    // The node that moved to address mails other, who records it there by
    // its proof, and other's mail reaches it there.
    static void reachedWhereItMoved(RunnerProcess& moved, RunnerProcess& other, const std::string& address)
    {
        const std::string& name = moved.settings().name;
        const std::string& otherName = other.settings().name;
        EXPECT_EQ(sent(moved, "m1", otherName), "");
        EXPECT_TRUE(other.waitForLine({"message", "msg", name}));
        EXPECT_EQ(addressOn(other, name), address);
        EXPECT_EQ(sent(other, "m2", name), "");
        EXPECT_TRUE(moved.waitForLine({"message", "msg", otherName}));
    }

    // A message of name's of the type, with the pairs after its header, as
    // it comes under the cipher: what a stranger plays after fetching it
    // from that person, or what a holder of the key writes.
    static std::string encipheredFrom(const std::string& name, const std::string& id, const std::string& type = "msg",
                                      const Pairs& pairs = {})
    {
        static QZencryptionStandard cipher(networkPassword);
        return QZwire::cipherHeader(cipher) + QZwire::outgoingPiece(&cipher, plainFrom(name, id, type, pairs));
    }
    // The same message as a stranger without the key writes it.
    static std::string plainFrom(const std::string& name, const std::string& id, const std::string& type = "msg",
                                 const Pairs& pairs = {})
    {
        using QZwire::textPair;
        std::string message = textPair("plat", "lnx") + textPair("vers", "1.0") + textPair("fromFlags", "")
                              + textPair("from", name) + textPair("type", type)
                              + textPair("date", std::to_string(static_cast<std::int64_t>(Clock::current().now())))
                              + textPair("id", id);
        for (const auto& [key, value] : pairs)
            message += textPair(key, typed(value));
        return message + std::string(QZwire::endLine);
    }
    // A control message of the kind from name, who sent it.
    static Pairs control(const std::string& name, const std::string& to, const std::string& kind, Pairs more)
    {
        Pairs pairs{
            {"to", to}, {messageKey::OXtype, messageKind::ctrl}, {"orig", name}, {messageKey::OXctrlType, kind}};
        pairs.insert(pairs.end(), more.begin(), more.end());
        return pairs;
    }

    // The reply of the node at address to bytes sent from the address from.
    std::string replyTo(const std::string& address, const std::string& from, const std::string& bytes)
    {
        return replyFrom(address, port, from, bytes);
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
    ASSERT_TRUE(t.waitFor([&] { return logLines(*srv, "Arrival from bob for forwarding to ann") > 0; }));
    // ann, back, gets it from the server.
    auto ann = t.node("ann", addressA);
    EXPECT_EQ(ProofRoadsTest::pinged(*srv, addressA), (Fields{"pinged", addressA, "ann"}));
    EXPECT_TRUE(ann->waitForLine({"pair", "orig", "bob"}));
    EXPECT_TRUE(ann->printed({"message", "msg", "srv"}));
}

// Mail handed to a server for others: its reply counts only with the proof
// of the key, whatever the server's record holds. bob knows srv as a server
// by his user's word alone, never having heard it prove anything: a
// stranger at that address who answers "+" is handed nothing, and bob keeps
// the mail; the real server proves its first reply and carries the mail.
void forwardingStranger(ProofRoadsTest& t)
{
    auto bob = t.mailListener("bob", addressB);
    bob->command({"know-off-line", "ann", addressA});
    ASSERT_TRUE(bob->waitForLine({"known", "ann"}));
    Impostor stranger(addressC, t.port, "srv");
    ASSERT_TRUE(stranger.listening());
    ProofRoadsTest::know(*bob, {"srv", addressC, "lnx", "s"});
    bob->command({"send", "m1", "ann", "for ann"});
    ASSERT_TRUE(t.waitFor([&] { return stranger.answered() > 0; }));
    ProofRoadsTest::settled(*bob);
    EXPECT_EQ(logLines(*bob, "through srv"), 0u);
    EXPECT_GT(logLines(*bob, "the reply gives no proof of the network key"), 0u);
}

void forwardingHonest(ProofRoadsTest& t)
{
    auto bob = t.mailListener("bob", addressB);
    bob->command({"know-off-line", "ann", addressA});
    ASSERT_TRUE(bob->waitForLine({"known", "ann"}));
    auto srv = t.server("srv", addressC);
    ProofRoadsTest::know(*bob, {"srv", addressC, "lnx", "s"});
    bob->command({"send", "m1", "ann", "for ann"});
    ASSERT_TRUE(t.waitFor([&] { return logLines(*bob, "ann through srv") > 0; }));
    EXPECT_EQ(logLines(*bob, "the reply gives no proof of the network key"), 0u) << "the first reply proved the key";
    EXPECT_EQ(logLines(*srv, "Arrival from bob for forwarding to ann"), 1u);
}

// A ping's answer, as every scan's batch and every announcement ends in (a
// scan pings each address of its batch as the runner's "ping" does): a
// plain answer under a new name records nobody, and one under the name of a
// person known elsewhere moves nobody; a proven one does.
void pingAnswerStranger(ProofRoadsTest& t)
{
    auto bob = t.node("bob", addressB);
    {
        Impostor stranger(addressC, t.port, "carol");
        ASSERT_TRUE(stranger.listening());
        EXPECT_EQ(ProofRoadsTest::pinged(*bob, addressC), (Fields{"pinged", addressC, ""}));
        EXPECT_EQ(person(*bob, "carol"), (Fields{"person", "carol"}));
    }
    ProofRoadsTest::know(*bob, {"ann", addressA});
    Impostor stranger(addressC, t.port, "ann");
    ASSERT_TRUE(stranger.listening());
    EXPECT_EQ(ProofRoadsTest::pinged(*bob, addressC), (Fields{"pinged", addressC, ""}));
    EXPECT_EQ(ProofRoadsTest::addressOn(*bob, "ann"), addressA);
}

void pingAnswerHonest(ProofRoadsTest& t)
{
    auto bob = t.node("bob", addressB);
    auto carol = t.node("carol", addressC);
    EXPECT_EQ(ProofRoadsTest::pinged(*bob, addressC), (Fields{"pinged", addressC, "carol"}));
    EXPECT_EQ(ProofRoadsTest::addressOn(*bob, "carol"), addressC);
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
    EXPECT_EQ(ProofRoadsTest::addressOn(*bob, "ann"), addressA);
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
    EXPECT_EQ(ProofRoadsTest::addressOn(*ann, "pat"), addressC);
}

// A person bob knows only from a proven server's list, with no address on
// record: a stranger's hello, ping answer, plain message or played message
// under that name gives the name no address, and bob's mail for it still
// goes through the server; the real person's proven answer records them
// where they are, and the mail reaches them there.
void listedOnlyStranger(ProofRoadsTest& t)
{
    auto srv = t.server("srv", addressA);
    auto bob = t.mailListener("bob", addressB);
    ProofRoadsTest::learnsZedFrom(*bob, *srv);
    Impostor stranger(addressC, t.port, "zed");
    ASSERT_TRUE(stranger.listening());
    stranger.sayHelloTo(addressB);
    ASSERT_TRUE(t.waitFor([&] { return stranger.answered() == 1; }));
    EXPECT_EQ(ProofRoadsTest::pinged(*bob, addressC), (Fields{"pinged", addressC, ""}));
    EXPECT_FALSE(t.replyTo(addressB, addressC, ProofRoadsTest::plainFrom("zed", "p1")).starts_with("+\r\n"));
    t.replyTo(addressB, addressC, ProofRoadsTest::encipheredFrom("zed", "p2"));
    ProofRoadsTest::settled(*bob);
    EXPECT_EQ(ProofRoadsTest::addressOn(*bob, "zed"), "");
    const int answered = stranger.answered();
    bob->command({"send", "m1", "zed", "for zed"});
    EXPECT_TRUE(t.waitFor([&] { return logLines(*srv, "Arrival from bob for forwarding to zed") > 0; }));
    ProofRoadsTest::settled(*bob);
    EXPECT_EQ(stranger.answered(), answered) << "mail was handed to the stranger";
    EXPECT_EQ(ProofRoadsTest::addressOn(*bob, "zed"), "");
}

void listedOnlyHonest(ProofRoadsTest& t)
{
    auto srv = t.server("srv", addressA);
    auto bob = t.mailListener("bob", addressB);
    ProofRoadsTest::learnsZedFrom(*bob, *srv);
    auto zed = t.node("zed", addressC);
    sendDatagram(addressC, addressB, t.port, "hello\r\n" + helloPacketOf("zed"));
    ASSERT_TRUE(t.waitFor([&] { return ProofRoadsTest::addressOn(*bob, "zed") == addressC; }));
    bob->command({"send", "m1", "zed", "for zed"});
    EXPECT_TRUE(zed->waitForLine({"message", "msg", "bob"}));
    EXPECT_EQ(logLines(*srv, "for forwarding to zed"), 0u);
}

// A peer's rename, as a control message: a stranger's, plain, from the
// person's own address or another, renames nobody; the person's own rename
// takes effect, and the mail goes to the new name.
void renameStranger(ProofRoadsTest& t)
{
    auto bob = t.mailNode("bob", addressB);
    ProofRoadsTest::know(*bob, {"ann", addressA});
    int id = 0;
    for (const std::string& from : {addressA, addressC}) {
        SCOPED_TRACE(from);
        const std::string rename = ProofRoadsTest::plainFrom(
            "ann", "r" + std::to_string(++id), "msg",
            ProofRoadsTest::control("ann", "bob", controlMessageType::chgName,
                                    {{messageKey::name, "ann"}, {messageKey::nameNew, "mallory"}}));
        EXPECT_FALSE(t.replyTo(addressB, from, rename).starts_with("+\r\n"));
    }
    ProofRoadsTest::settled(*bob);
    EXPECT_EQ(person(*bob, "mallory"), (Fields{"person", "mallory"}));
    EXPECT_EQ(ProofRoadsTest::addressOn(*bob, "ann"), addressA);
}

void renameHonest(ProofRoadsTest& t)
{
    auto ann = t.mailNode("ann", addressA);
    auto bob = t.mailNode("bob", addressB);
    ASSERT_EQ(ProofRoadsTest::pinged(*ann, addressB), (Fields{"pinged", addressB, "bob"}));
    ASSERT_EQ(ProofRoadsTest::pinged(*bob, addressA), (Fields{"pinged", addressA, "ann"}));
    ann->command({"rename", "ann", "anna"});
    ASSERT_TRUE(ann->waitForLine({"done", "rename"}));
    EXPECT_TRUE(t.waitFor([&] { return person(*bob, "anna").size() > 2; }));
    EXPECT_EQ(ProofRoadsTest::addressOn(*bob, "anna"), addressA);
    EXPECT_EQ(person(*bob, "ann"), (Fields{"person", "ann"}));
    bob->command({"send", "m1", "anna", "for anna"});
    EXPECT_TRUE(ann->waitForLine({"message", "msg", "bob"}));
}

// A deletion, as a node's "delname" or a control message: a stranger's,
// plain, deletes nobody; the deletions of a holder of the key do.
void deletionStranger(ProofRoadsTest& t)
{
    auto bob = t.mailNode("bob", addressB);
    ProofRoadsTest::know(*bob, {"ann", addressA});
    for (const std::string name : {"dora", "dave"})
        ProofRoadsTest::know(*bob, {name, addresses::e2eReplay});
    const std::string delname =
        ProofRoadsTest::plainFrom("cy", "d1", nodeMessageType::delname, {{messageKey::name, "dora"}});
    EXPECT_FALSE(t.replyTo(addressB, addressC, delname).starts_with("+\r\n"));
    const std::string deletion = ProofRoadsTest::plainFrom(
        "ann", "d2", "msg",
        ProofRoadsTest::control("ann", "bob", controlMessageType::delName, {{messageKey::name, "dave"}}));
    EXPECT_FALSE(t.replyTo(addressB, addressA, deletion).starts_with("+\r\n"));
    ProofRoadsTest::settled(*bob);
    EXPECT_EQ(ProofRoadsTest::addressOn(*bob, "dora"), addresses::e2eReplay);
    EXPECT_EQ(ProofRoadsTest::addressOn(*bob, "dave"), addresses::e2eReplay);
}

void deletionHonest(ProofRoadsTest& t)
{
    auto ann = t.mailNode("ann", addressA);
    auto bob = t.mailNode("bob", addressB);
    for (const std::string name : {"dora", "dave"})
        ProofRoadsTest::know(*bob, {name, addresses::e2eReplay});
    ASSERT_EQ(ProofRoadsTest::pinged(*ann, addressB), (Fields{"pinged", addressB, "bob"}));
    // Made by hand in the framing every build reads: played before ann's own
    // node sends bob its first message in blocks bound to the connection,
    // after which that framing is refused under her name.
    const std::string deletion =
        ProofRoadsTest::encipheredFrom("ann", "d1", nodeMessageType::delname, {{messageKey::name, "dave"}});
    EXPECT_TRUE(t.replyTo(addressB, addressA, deletion).starts_with("+\r\n"));
    EXPECT_TRUE(t.waitFor([&] { return person(*bob, "dave").size() == 2; }));
    ann->command({"delete", "dora"});
    ASSERT_TRUE(ann->waitForLine({"done", "delete"}));
    EXPECT_TRUE(t.waitFor([&] { return person(*bob, "dora").size() == 2; }));
}

// ann has proven the key to bob at her address and is away: a stranger at
// another address who says hello, answers and plays her message under her
// name moves her nowhere and gets none of bob's mail; ann herself, moved,
// is recorded at her new address by her first message and reached there.
void moveStranger(ProofRoadsTest& t)
{
    auto ann = t.node("ann", addressA);
    auto bob = t.listener("bob", addressB);
    ASSERT_EQ(ProofRoadsTest::pinged(*bob, addressA), (Fields{"pinged", addressA, "ann"}));
    ann->kill();
    Impostor stranger(addressC, t.port, "ann");
    ASSERT_TRUE(stranger.listening());
    stranger.sayHelloTo(addressB);
    ASSERT_TRUE(t.waitFor([&] { return stranger.answered() == 1; }));
    EXPECT_EQ(ProofRoadsTest::pinged(*bob, addressC), (Fields{"pinged", addressC, ""}));
    t.replyTo(addressB, addressC, ProofRoadsTest::encipheredFrom("ann", "p1"));
    ProofRoadsTest::settled(*bob);
    EXPECT_EQ(ProofRoadsTest::addressOn(*bob, "ann"), addressA);
    EXPECT_NE(ProofRoadsTest::sent(*bob, "m1", "ann"), "");
    EXPECT_EQ(logLines(*bob, "to ann delivered"), 0u);
}

void moveHonest(ProofRoadsTest& t)
{
    auto ann = t.node("ann", addressA);
    auto bob = t.node("bob", addressB);
    ASSERT_EQ(ProofRoadsTest::pinged(*bob, addressA), (Fields{"pinged", addressA, "ann"}));
    ann->kill();
    ann = t.node("ann", addressC);
    ProofRoadsTest::know(*ann, {"bob", addressB});
    ProofRoadsTest::reachedWhereItMoved(*ann, *bob, addressC);
}

// ann is on-line at her address: a stranger at a second address, answering
// and playing her message as hers, is no second ann and takes nothing of
// hers; one machine of ann's at two addresses is her, at whichever it
// speaks from, and no name is in use twice.
void secondAddressStranger(ProofRoadsTest& t)
{
    auto ann = t.node("ann", addressA);
    auto bob = t.node("bob", addressB);
    ASSERT_EQ(ProofRoadsTest::pinged(*bob, addressA), (Fields{"pinged", addressA, "ann"}));
    Impostor stranger(addressC, t.port, "ann");
    ASSERT_TRUE(stranger.listening());
    EXPECT_EQ(ProofRoadsTest::pinged(*bob, addressC), (Fields{"pinged", addressC, ""}));
    t.replyTo(addressB, addressC, ProofRoadsTest::encipheredFrom("ann", "p1"));
    ProofRoadsTest::settled(*bob);
    EXPECT_EQ(ProofRoadsTest::addressOn(*bob, "ann"), addressA);
    const int answered = stranger.answered();
    EXPECT_EQ(ProofRoadsTest::sent(*bob, "m1", "ann"), "");
    EXPECT_TRUE(ann->waitForLine({"message", "msg", "bob"}));
    EXPECT_EQ(stranger.answered(), answered) << "mail was handed to the stranger";
    EXPECT_FALSE(ann->printed({"name-in-use"}));
}

void secondAddressHonest(ProofRoadsTest& t)
{
    auto bob = t.node("bob", addressB);
    auto ann = t.node("ann", addressC, {"--second-address", addressA});
    ProofRoadsTest::know(*bob, {"ann", addressA});
    ASSERT_EQ(ProofRoadsTest::pinged(*bob, addressA), (Fields{"pinged", addressA, "ann"}));
    ProofRoadsTest::know(*ann, {"bob", addressB});
    EXPECT_EQ(ProofRoadsTest::sent(*ann, "m1", "bob"), "");
    EXPECT_TRUE(bob->waitForLine({"message", "msg", "ann"}));
    EXPECT_EQ(ProofRoadsTest::sent(*bob, "m2", "ann"), "");
    EXPECT_TRUE(ann->waitForLine({"message", "msg", "bob"}));
    EXPECT_FALSE(ann->printed({"name-in-use"}));
    EXPECT_FALSE(bob->printed({"name-in-use"}));
}

// A stranger at addressC, listening as bob, plays to ann an enciphered
// message of bob's that it fetched: bob stays at his address.
void strangerPlaysBobsMessage(ProofRoadsTest& t, RunnerProcess& ann, std::unique_ptr<Impostor>& stranger)
{
    stranger = std::make_unique<Impostor>(addressC, t.port, "bob");
    ASSERT_TRUE(stranger->listening());
    t.replyTo(addressA, addressC, ProofRoadsTest::encipheredFrom("bob", "p1"));
    ProofRoadsTest::settled(ann);
    EXPECT_EQ(ProofRoadsTest::addressOn(ann, "bob"), addressB);
}

// bob is at his address by ann's user's word alone and has never met ann;
// he is away. A stranger who fetched an enciphered message of bob's (a
// hello from the stranger makes bob ping it) plays it to ann from another
// address: the user's word stands for bob's address, not for a move, and
// bob stays; bob himself, moved there, proves the key to ann's challenge,
// moves, and is reached there.
void vouchedMoveStranger(ProofRoadsTest& t)
{
    auto ann = t.node("ann", addressA);
    ProofRoadsTest::know(*ann, {"bob", addressB});
    std::unique_ptr<Impostor> stranger;
    ASSERT_NO_FATAL_FAILURE(strangerPlaysBobsMessage(t, *ann, stranger));
    const int answered = stranger->answered();
    EXPECT_NE(ProofRoadsTest::sent(*ann, "m1", "bob"), "");
    EXPECT_EQ(stranger->answered(), answered) << "mail was handed to the stranger";
}

void vouchedMoveHonest(ProofRoadsTest& t)
{
    auto ann = t.node("ann", addressA);
    ProofRoadsTest::know(*ann, {"bob", addressB});
    auto bob = t.node("bob", addressC);
    ProofRoadsTest::know(*bob, {"ann", addressA});
    ProofRoadsTest::reachedWhereItMoved(*bob, *ann, addressC);
}

// ann, whose user put bob at his address, mails him once, and his node
// ends: his reply proved the key.
void mailedOnceByAnn(ProofRoadsTest& t, std::unique_ptr<RunnerProcess>& ann)
{
    ann = t.mailNode("ann", addressA);
    auto bob = t.mailNode("bob", addressB);
    ProofRoadsTest::know(*ann, {"bob", addressB});
    ann->command({"send", "7101", "bob", "first"});
    ASSERT_TRUE(ProofRoadsTest::delivered(*ann, "7101"));
    bob->kill();
}

// ann only mails bob, whom her user put at his address: every enciphered
// message asks for the proof, so his first reply proves the key and holds
// him to it. Once he is gone, a host at his old address that answers "+"
// without the proof takes none of his mail, and a stranger elsewhere who
// plays his message moves him nowhere; bob himself, moved, proves the key
// from his new address and is reached there.
void mailedOnlyStranger(ProofRoadsTest& t)
{
    std::unique_ptr<RunnerProcess> ann;
    ASSERT_NO_FATAL_FAILURE(mailedOnceByAnn(t, ann));
    std::unique_ptr<Impostor> stranger;
    ASSERT_NO_FATAL_FAILURE(strangerPlaysBobsMessage(t, *ann, stranger));
    const int answered = stranger->answered();
    Impostor host(addressB, t.port, "bob");
    ASSERT_TRUE(host.listening());
    ann->command({"send", "7102", "bob", "second"});
    ASSERT_TRUE(t.waitFor([&] { return host.answered() > 0; }));
    ProofRoadsTest::settled(*ann);
    EXPECT_FALSE(ann->printed({"changed", "7102", "11"})) << "counted delivered to the host";
    EXPECT_EQ(stranger->answered(), answered) << "mail was handed to the stranger";
}

void mailedOnlyHonest(ProofRoadsTest& t)
{
    std::unique_ptr<RunnerProcess> ann;
    ASSERT_NO_FATAL_FAILURE(mailedOnceByAnn(t, ann));
    auto bob = t.mailNode("bob", addressC);
    ProofRoadsTest::know(*bob, {"ann", addressA});
    bob->command({"send", "7201", "ann", "from bob"});
    ASSERT_TRUE(ProofRoadsTest::delivered(*bob, "7201"));
    EXPECT_TRUE(t.waitFor([&] { return ProofRoadsTest::addressOn(*ann, "bob") == addressC; }));
    ann->command({"send", "7102", "bob", "second"});
    EXPECT_TRUE(ProofRoadsTest::delivered(*ann, "7102"));
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "second"}));
}

// Mail handed to a server for somebody off-line: the server keeps it only
// where it can return it, from a sender it has on record. A sender that
// gives no proof, which the server does not record, is refused with words
// that say why; a real node, recorded by its proof, hands its mail over.
void relayedFromStranger(ProofRoadsTest& t)
{
    auto srv = t.server("srv", addressA);
    srv->command({"know-off-line", "cy", addresses::e2eReplay});
    ASSERT_TRUE(srv->waitForLine({"known", "cy"}));
    const std::string mail = ProofRoadsTest::encipheredFrom("pat", "6109", "msg",
                                                            {{"to", "cy"},
                                                             {messageKey::OXtype, messageKind::mail},
                                                             {messageKey::text, "for cy"},
                                                             {messageKey::orig, "pat"},
                                                             {messageKey::hopCount, std::int32_t{0}},
                                                             {messageKey::forward, "srv:cy"}});
    const std::string reply = t.replyTo(addressA, addressC, mail);
    EXPECT_FALSE(reply.starts_with("+\r\n")) << reply;
    EXPECT_NE(reply.find("this node has no record of the message's origin to return it to"), std::string::npos)
        << reply;
    ProofRoadsTest::settled(*srv);
    EXPECT_EQ(logLines(*srv, "Arrival from pat for forwarding to cy"), 0u);
}

void relayedFromRecordedSender(ProofRoadsTest& t)
{
    auto srv = t.server("srv", addressA);
    srv->command({"know-off-line", "cy", addresses::e2eReplay});
    ASSERT_TRUE(srv->waitForLine({"known", "cy"}));
    auto bob = t.mailNode("bob", addressB);
    ProofRoadsTest::know(*bob, {"srv", addressA, "lnx", "s"});
    bob->command({"know-off-line", "cy", addresses::e2eReplay});
    ASSERT_TRUE(bob->waitForLine({"known", "cy"}));
    bob->command({"send", "6110", "cy", "for cy"});
    EXPECT_TRUE(t.waitFor([&] { return logLines(*srv, "Arrival from bob for forwarding to cy") > 0; }));
    EXPECT_TRUE(t.waitFor([&] { return logLines(*bob, "cy through srv") > 0; }));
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
    Road{"MailForOthersHandedToAServer", forwardingStranger, forwardingHonest},
    Road{"PingAnswer", pingAnswerStranger, pingAnswerHonest},
    Road{"PlayedMessage", playedMessageStranger, playedMessageHonest},
    Road{"ReplyAfterAReplyProof", replyProofStranger, replyProofHonest},
    Road{"NameInUseRefusal", nameInUseStranger, nameInUseHonest},
    Road{"PeerThatGivesNoProof", partsPeerStranger, partsPeerHonest},
    Road{"PersonKnownOnlyFromAServersList", listedOnlyStranger, listedOnlyHonest},
    Road{"PeersRename", renameStranger, renameHonest},
    Road{"Deletion", deletionStranger, deletionHonest},
    Road{"MoveToANewAddress", moveStranger, moveHonest},
    Road{"OneMachineAtTwoAddresses", secondAddressStranger, secondAddressHonest},
    Road{"PersonPutAtAnAddressByTheUser", vouchedMoveStranger, vouchedMoveHonest},
    Road{"PersonOnlyMailed", mailedOnlyStranger, mailedOnlyHonest},
    Road{"MailForOthersFromAnUnrecordedSender", relayedFromStranger, relayedFromRecordedSender}),
    [](const ::testing::TestParamInfo<Road>& road) { return road.param.name; });
// clang-format on

} // namespace
} // namespace velloq::testing::e2e
