// Who may move a known person's address, between node runners over real TCP
// and UDP with the cipher on: a stranger without the key moves nobody, with
// a datagram, a plain ping reply or a plain message; a newcomer under a name
// in use is refused and told while the name answers where it is, and takes
// the name once it no longer does; a replayed message moves nobody, while a
// person who really moved is found again by their first enciphered message;
// and nodes with different passwords say so, once, and show each other
// off-line.
//
// Once a person has answered a challenge with the network key, only such an
// answer moves them or lets their "bye" count: a recording sent again after
// a restart, a message dated far ahead and a recorded "bye" change nothing,
// while the person's real move is found from their hello, and one node
// reached at two addresses is no second person.
//
// Under the key only what proves it counts: a reply to mail for a person
// who has proven it, a ping's answer at the address on record, a claim
// against an address that gives no proof, the token of a run; a plain
// message records nobody; a refusal without the proof brings no return
// forward; and a peer that gives no proof at all delivers and is delivered
// to as ever.
//
// Mail that finds nobody at a person's address looks for them before its
// failure counts: where the person was last announced, a proven answer
// moves them and the mail follows at once; a stranger who announced the
// name there without the key moves nobody and gets nothing, and the mail
// comes back once the look is over.
#include "e2efixture.h"
#include "mailrunners.h"
#include "support/impostor.h"
#include "support/peersocket.h"

#include "messenger/misseddeliveries.h"
#include "messenger/returnpolicy.h"
#include "platform/clock.h"
#include "transport/presenceproof.h"
#include "transport/qzencryptionstandard.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QUdpSocket>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace velloq::testing::e2e {
namespace {

// What a node logs of a reply that does not prove the key.
const std::string unproven = "gives no proof of the network key";

// What a node writes in front of its message, as name, of type, dated date.
std::string headerOf(const std::string& name, const std::string& type, const std::string& date)
{
    using QZwire::textPair;
    return textPair("plat", "lnx") + textPair("vers", "1.0") + textPair("fromFlags", "") + textPair("from", name)
           + textPair("type", type) + textPair("date", date);
}

class AddressMovesTest : public EndToEndTest {
protected:
    std::unique_ptr<RunnerProcess> startWith(const std::string& name, const std::string& address,
                                             const std::string& folder, const std::string& password,
                                             std::vector<std::string> options = {})
    {
        RunnerSettings settings{name, address, port, scratch / folder, password};
        settings.options = std::move(options);
        return startListening(settings);
    }

    static std::string addressOf(RunnerProcess& runner, const std::string& name)
    {
        const Fields fields = person(runner, name);
        return fields.size() > 2 ? fields[2] : std::string();
    }

    // A message of name's as it comes under the cipher, dated date (seconds
    // from now).
    static std::string encipheredFrom(const std::string& name, const std::string& type, std::int64_t date,
                                      const std::string& id)
    {
        static QZencryptionStandard cipher(networkPassword);
        const std::string message = headerOf(name, type, std::to_string(now() + date))
                                    + QZwire::textPair("to", typed("ann")) + QZwire::textPair("id", typed(id))
                                    + std::string(QZwire::endLine);
        return QZwire::cipherHeader(cipher) + QZwire::outgoingPiece(&cipher, message);
    }
    static std::int64_t now() { return static_cast<std::int64_t>(Clock::current().now()); }

    // ann knows bob at his address and has had his answer to her challenge.
    // carol, at addressA, mails bob at addressB: her mail records her at her
    // own address, and his reply reaches her there.
    void carolAndBobMailEachOther(RunnerProcess& carol, RunnerProcess& bob)
    {
        carol.command({"know", "bob", addressB});
        ASSERT_TRUE(carol.waitForLine({"known", "bob"}));
        carol.command({"send", "m1", "bob", "for bob"});
        EXPECT_EQ(carol.waitForLine({"finished", "m1", "bob"}), (Fields{"finished", "m1", "bob", ""}));
        EXPECT_TRUE(bob.waitForLine({"message", "msg", "carol"}));
        EXPECT_EQ(addressOf(bob, "carol"), addressA);
        bob.command({"send", "m2", "carol", "for carol"});
        EXPECT_EQ(bob.waitForLine({"finished", "m2", "carol"}), (Fields{"finished", "m2", "carol", ""}));
        EXPECT_TRUE(carol.waitForLine({"message", "msg", "bob"}));
    }

    void annHasBobsProof(RunnerProcess& ann)
    {
        ann.command({"know", "bob", addressB});
        ASSERT_TRUE(ann.waitForLine({"known", "bob"}));
        ann.command({"ping", addressB});
        ASSERT_EQ(ann.waitForLine({"pinged"}), (Fields{"pinged", addressB, "bob"}));
    }

    // Moves the runner's manual clock on by seconds, a few at a time, each
    // step once the work the last one started is done: a connection that
    // takes its real time under load must not see many of the clock's
    // seconds pass meanwhile.
    static void advance(RunnerProcess& runner, int seconds)
    {
        for (int done = 0; done < seconds; done += 5) {
            const std::string step = std::to_string(std::min(5, seconds - done) * 1000);
            std::size_t from = runner.lines().size();
            runner.command({"advance", step});
            ASSERT_TRUE(runner.waitForLine({"advanced", step}, eventTimeoutMs, from));
            for (int round = 0;; ++round) {
                ASSERT_LT(round, 100) << runner.settings().name << " kept work under way";
                from = runner.lines().size();
                runner.command({"settle"});
                const auto line = runner.waitForLine({"settled"}, eventTimeoutMs, from);
                ASSERT_TRUE(line && line->size() == 2) << runner.settings().name << " did not settle";
                if ((*line)[1] == "idle")
                    break;
            }
        }
    }

    // The reply of the node at address to bytes sent from the address from.
    std::string replyTo(const std::string& address, const std::string& from, const std::string& bytes)
    {
        return replyFrom(address, port, from, bytes);
    }
};

TEST_F(AddressMovesTest, AStrangerWithoutTheKeyMovesNobody)
{
    auto ann = startWith("ann", addressA, "ann", networkPassword, {"--udp", "1"});
    auto bob = startRunner("bob", addressB, networkPassword);
    ann->command({"know", "bob", addressB});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    Impostor impostor(addressC, port, "bob");
    ASSERT_TRUE(impostor.listening());

    // A hello under bob's name from elsewhere: ann pings there, and the
    // plain "+" with bob's packet that comes back proves no key.
    impostor.sayHelloTo(addressA);
    ASSERT_TRUE(waitFor([&] { return impostor.answered() == 1; }));
    EXPECT_EQ(addressOf(*ann, "bob"), addressB);
    // Nor does a plain ping under bob's name from there.
    EXPECT_TRUE(replyTo(addressA, addressC, headerOf("bob", "ping", "3900000000") + std::string(QZwire::endLine))
                    .starts_with("+"));
    EXPECT_EQ(addressOf(*ann, "bob"), addressB);

    // Mail for bob goes to bob.
    ann->command({"send", "m1", "bob", "for bob"});
    EXPECT_EQ(ann->waitForLine({"finished", "m1", "bob"}), (Fields{"finished", "m1", "bob", ""}));
    EXPECT_TRUE(bob->waitForLine({"message", "msg", "ann"}));
    EXPECT_EQ(impostor.answered(), 1);
}

TEST_F(AddressMovesTest, ANewcomerUnderANameInUseIsToldUntilTheNameNoLongerAnswersWhereItWas)
{
    auto ann = startWith("ann", addressA, "ann", networkPassword, {"--messenger", "600", "--log-level", "5"});
    auto bob = startRunner("bob", addressB, networkPassword);
    ann->command({"know", "bob", addressB});
    bob->command({"know", "ann", addressA});
    ASSERT_TRUE(bob->waitForLine({"known", "ann"}));
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));

    // Somebody else starts as "bob", with the password, and pings ann and
    // bob himself: both tell him.
    auto newcomer = startWith("bob", addressC, "newcomer", networkPassword);
    newcomer->command({"ping", addressA});
    EXPECT_EQ(newcomer->waitForLine({"name-in-use"}), (Fields{"name-in-use", addressB}));
    newcomer->command({"ping", addressB});
    std::size_t told = 0;
    ASSERT_TRUE(newcomer->waitForLine({"name-in-use"}, eventTimeoutMs, 0, &told));
    EXPECT_EQ(newcomer->waitForLine({"name-in-use"}, eventTimeoutMs, told + 1), (Fields{"name-in-use", addressB}));
    EXPECT_EQ(person(*ann, "bob"), (Fields{"person", "bob", addressB, "1", QZstuff::QZNplatform, "1.0", ""}));
    // ann's mail goes through her store, as the program's does: sent while
    // she still checks one of the newcomer's claims (on a busy machine the
    // second can still be open), it waits for the check and then goes to
    // bob, where the answer leaves him.
    ann->command({"send", "m1", "bob", "for bob"});
    EXPECT_TRUE(bob->waitForLine({"message", "msg", "ann"}));
    EXPECT_TRUE(waitFor([&] { return logLines(*ann, "Message to bob delivered") == 1; }));
    EXPECT_FALSE(newcomer->printed({"message"}));

    // Once bob has gone, the name is the newcomer's.
    EXPECT_EQ(bob->terminate(), 0);
    ASSERT_TRUE(ann->waitForLine({"status", "bob", "2"}));
    const std::size_t before = newcomer->lines().size();
    newcomer->command({"ping", addressA});
    EXPECT_EQ(newcomer->waitForLine({"pinged"}, eventTimeoutMs, before), (Fields{"pinged", addressA, "ann"}));
    EXPECT_EQ(person(*ann, "bob"), (Fields{"person", "bob", addressC, "1", QZstuff::QZNplatform, "1.0", ""}));
}

TEST_F(AddressMovesTest, ANewcomersQueuedFileGoesOnceTheNameIsFree)
{
    auto ann = startRunner("ann", addressA, networkPassword);
    auto bob = startRunner("bob", addressB, networkPassword);
    annHasBobsProof(*ann);

    // Somebody else starts as "bob" with the user's program, is told at his
    // first ping to ann (as his start's hello or scan would have it) that
    // the name is in use at bob's address, and sends ann a file: she
    // refuses it, and goes on refusing it for longer than a failed file is
    // usually kept. The refusal of a message that carried no challenge
    // proves nothing; the ping's does.
    auto newcomer =
        startWith("bob", addressC, "newcomer", networkPassword,
                  {"--messenger", "600", "--app-messenger", "1", "--log-level", "5", "--manual-clock", "1"});
    newcomer->command({"know", "ann", addressA});
    ASSERT_TRUE(newcomer->waitForLine({"known", "ann"}));
    newcomer->command({"ping", addressA});
    ASSERT_TRUE(newcomer->waitForLine({"name-in-use", addressB}));
    const std::filesystem::path file = writeBundle("the newcomer's report");
    newcomer->command({"mail", "n1", "ann", "my report", file.string()});
    ASSERT_TRUE(waitFor([&] { return logLines(*newcomer, "that name is in use at " + addressB) > 0; }));
    advance(*newcomer, 150);
    EXPECT_GE(logLines(*newcomer, "that name is in use at " + addressB), 3u);
    EXPECT_FALSE(newcomer->printed({"delivery-failed"})) << "the file came back while the name was in use";
    EXPECT_FALSE(ann->printed({"message", "msg", "bob"}));

    // The real bob quits: the name is free, and the file goes within the
    // pause of a refusal, with its own period not yet over.
    EXPECT_EQ(bob->terminate(), 0);
    ASSERT_TRUE(ann->waitForLine({"status", "bob", "2"}));
    for (int seconds = 0; !ann->printed({"message", "msg", "bob"}); seconds += 5) {
        ASSERT_LE(seconds, 30) << "the file did not go once the name was free";
        ASSERT_FALSE(newcomer->printed({"delivery-failed"})) << "the file came back";
        advance(*newcomer, 5);
    }
    EXPECT_TRUE(ann->waitForLine({"pair", "text", "my report"}));
    EXPECT_FALSE(newcomer->printed({"delivery-failed"}));
    EXPECT_EQ(person(*ann, "bob"), (Fields{"person", "bob", addressC, "1", QZstuff::QZNplatform, "1.0", ""}));
}

// An opened message moves nobody by itself, new or played again: a stranger
// can fetch a fresh message of anybody's and play it from where it likes.
// The user's word stands for the address until bob proves himself elsewhere.
TEST_F(AddressMovesTest, NoMessageMovesAPersonByItselfNeitherPlayedAgainNorNew)
{
    auto ann = startRunner("ann", addressA, networkPassword);
    // bob was at B, where nobody listens any more.
    ann->command({"know", "bob", addressB});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    QZencryptionStandard cipher(networkPassword);
    const auto enciphered = [&](const std::string& date, const std::string& id) {
        const std::string message = headerOf("bob", "msg", date) + QZwire::textPair("to", typed("ann"))
                                    + QZwire::textPair("id", typed(id)) + std::string(QZwire::endLine);
        return QZwire::cipherHeader(cipher) + QZwire::outgoingPiece(&cipher, message);
    };
    const std::string captured = enciphered("3900000000", "m1");
    ASSERT_TRUE(replyTo(addressA, addressB, captured).starts_with("+"));

    // The same bytes again, from elsewhere.
    EXPECT_TRUE(replyTo(addressA, addressC, captured).starts_with("+"));
    EXPECT_EQ(addressOf(*ann, "bob"), addressB);

    // A new message of bob's, from another address.
    EXPECT_TRUE(replyTo(addressA, addressC, enciphered("3900000001", "m2")).starts_with("+"));
    EXPECT_EQ(addressOf(*ann, "bob"), addressB);
}

TEST_F(AddressMovesTest, APersonWhoMovedIsFoundByTheirFirstPing)
{
    auto ann = startRunner("ann", addressA, networkPassword);
    ann->command({"know", "bob", addressC});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    auto bob = startRunner("bob", addressB, networkPassword);

    bob->command({"ping", addressA});
    EXPECT_EQ(bob->waitForLine({"pinged"}, eventTimeoutMs), (Fields{"pinged", addressA, "ann"}));
    EXPECT_EQ(addressOf(*ann, "bob"), addressB);
    ann->command({"send", "m1", "bob", "for bob"});
    EXPECT_EQ(ann->waitForLine({"finished", "m1", "bob"}), (Fields{"finished", "m1", "bob", ""}));
    EXPECT_TRUE(bob->waitForLine({"message", "msg", "ann"}));
}

TEST_F(AddressMovesTest, NodesWithAnotherPasswordSayItOnceAndShowEachOtherOffLine)
{
    // ann logs at the default level; bob tells more, down to the refusals.
    // One node of the machine listens for datagrams on the port: ann.
    auto ann = startWith("ann", addressA, "ann", networkPassword, {"--udp", "1", "--log-level", "4"});
    auto bob = startWith("bob", addressB, "bob", "another password", {"--log-level", "5"});
    const std::string said = " uses another network password";

    // ann knows bob; his hello from there shows him on-line at ann's until
    // her ping there is refused (a stranger's hello adds nobody).
    ann->command({"know", "bob", addressB});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    sayHello(addressB, addressA, port, "bob");
    // The platform is the hello's or none, as the hello or the refusal of
    // the ping that "know" sends comes first.
    const auto seenOffLineWithAnotherPassword = [&](const Fields& seen) {
        return seen.size() == 8 && seen[2] == addressB && seen[3] == "2" && seen[7] == "other-password";
    };
    EXPECT_TRUE(waitFor([&] { return seenOffLineWithAnotherPassword(person(*ann, "bob")); }));
    EXPECT_EQ(logLines(*ann, "\"bob\" at " + addressB + said), 1u);
    // bob, who does not know ann yet, says it of her address.
    EXPECT_TRUE(waitFor([&] { return logLines(*bob, "the node at " + addressA + said) == 1; }));

    // bob knows ann, and his ping there is refused.
    bob->command({"know", "ann", addressA});
    bob->command({"ping", addressA});
    EXPECT_EQ(bob->waitForLine({"pinged"}), (Fields{"pinged", addressA, ""}));
    const Fields bobSeesAnn{"person", "ann", addressA, "2", QZstuff::QZNplatform, "1.0", "", "other-password"};
    EXPECT_EQ(person(*bob, "ann"), bobSeesAnn);
    EXPECT_EQ(logLines(*bob, "\"ann\" at " + addressA + said), 1u);

    // More pings each way change nothing and say nothing again.
    ann->command({"ping", addressB});
    bob->command({"ping", addressA});
    EXPECT_EQ(ann->waitForLine({"pinged"}), (Fields{"pinged", addressB, ""}));
    std::size_t at = 0;
    ASSERT_TRUE(bob->waitForLine({"pinged"}, eventTimeoutMs, 0, &at));
    EXPECT_EQ(bob->waitForLine({"pinged"}, eventTimeoutMs, at + 1), (Fields{"pinged", addressA, ""}));
    EXPECT_TRUE(seenOffLineWithAnotherPassword(person(*ann, "bob")));
    EXPECT_EQ(person(*bob, "ann"), bobSeesAnn);
    EXPECT_EQ(logLines(*ann, said), 1u);
    EXPECT_EQ(logLines(*bob, said), 2u);
}

TEST_F(AddressMovesTest, ARecordingSentAgainAfterARestartMovesNobody)
{
    auto ann = startRunner("ann", addressA, networkPassword);
    {
        auto bob = startRunner("bob", addressB, networkPassword);
        annHasBobsProof(*ann);
        ASSERT_TRUE(replyTo(addressA, addressB, encipheredFrom("bob", "msg", 0, "m1")).starts_with("+"));
        EXPECT_EQ(bob->terminate(), 0);
    }
    EXPECT_EQ(ann->terminate(), 0);
    ann = startRunner("ann", addressA, networkPassword);

    // A stranger without the key sends an earlier message of bob's, which
    // ann never took, from its own address, where it answers every ping as
    // bob; bob is away. ann takes it, or, where bob's goodbye came to her in
    // bound blocks before the restart, refuses his lower framing, which she
    // keeps across it: either way it moves nobody.
    Impostor stranger(addressC, port, "bob");
    ASSERT_TRUE(stranger.listening());
    const auto takenOrRefusedAsUnbound = [](const std::string& reply) {
        return reply.starts_with("+") || reply.starts_with(std::string("- ") + QZwire::refusal::earlierFraming)
               || reply.starts_with(std::string("- ") + QZwire::refusal::unboundToReceiver);
    };
    EXPECT_TRUE(takenOrRefusedAsUnbound(replyTo(addressA, addressC, encipheredFrom("bob", "msg", -3600, "m0"))));
    EXPECT_EQ(addressOf(*ann, "bob"), addressB);
    // And a later one, dated now: no proof, no move.
    EXPECT_TRUE(takenOrRefusedAsUnbound(replyTo(addressA, addressC, encipheredFrom("bob", "msg", 0, "m2"))));
    EXPECT_EQ(addressOf(*ann, "bob"), addressB);
}

TEST_F(AddressMovesTest, AMessageDatedFarAheadHoldsNoLaterMoveBack)
{
    auto ann = startRunner("ann", addressA, networkPassword);
    auto bob = startRunner("bob", addressB, networkPassword);
    annHasBobsProof(*ann);
    // Eighty years ahead, from bob's own address.
    constexpr std::int64_t eightyYears = 80LL * 365 * 24 * 3600;
    ASSERT_TRUE(replyTo(addressA, addressB, encipheredFrom("bob", "msg", eightyYears, "m1")).starts_with("+"));

    // bob's machine takes another address; his first ping finds ann.
    EXPECT_EQ(bob->terminate(), 0);
    bob = startWith("bob", addressC, "bob", networkPassword);
    bob->command({"ping", addressA});
    EXPECT_EQ(bob->waitForLine({"pinged"}), (Fields{"pinged", addressA, "ann"}));
    EXPECT_EQ(addressOf(*ann, "bob"), addressC);
    ann->command({"send", "m2", "bob", "for bob"});
    EXPECT_EQ(ann->waitForLine({"finished", "m2", "bob"}), (Fields{"finished", "m2", "bob", ""}));
    EXPECT_TRUE(bob->waitForLine({"message", "msg", "ann"}));
}

TEST_F(AddressMovesTest, ARecordedByeLeavesThePersonOnLineAndARealOneDoesNot)
{
    auto ann = startWith("ann", addressA, "ann", networkPassword, {"--log-level", "6"});
    auto bob = startRunner("bob", addressB, networkPassword);
    annHasBobsProof(*ann);

    // A "bye" of bob's, sent again from his address while he is there.
    ASSERT_TRUE(replyTo(addressA, addressB, encipheredFrom("bob", "bye", 0, "")).starts_with("+"));
    // The check's end, not its start ("checking whether bob is still at").
    EXPECT_TRUE(waitFor([&] { return logLines(*ann, "\tbob is still at " + addressB) == 1; }));
    EXPECT_EQ(person(*ann, "bob").at(3), "1");
    ann->command({"send", "m1", "bob", "for bob"});
    EXPECT_EQ(ann->waitForLine({"finished", "m1", "bob"}), (Fields{"finished", "m1", "bob", ""}));

    // bob's own goodbye, as he quits.
    EXPECT_EQ(bob->terminate(), 0);
    EXPECT_TRUE(ann->waitForLine({"status", "bob", "2"}));
}

TEST_F(AddressMovesTest, APersonWhoMovedBackIsFoundFromTheirHello)
{
    // ann hears the datagrams on the port.
    auto ann = startWith("ann", addressA, "ann", networkPassword, {"--udp", "1"});
    auto bob = startRunner("bob", addressB, networkPassword);
    annHasBobsProof(*ann);
    EXPECT_EQ(bob->terminate(), 0);

    // While bob is away, somebody else with the password runs as "bob" and
    // takes the free name.
    auto newcomer = startWith("bob", addressC, "newcomer", networkPassword);
    newcomer->command({"ping", addressA});
    EXPECT_EQ(newcomer->waitForLine({"pinged"}), (Fields{"pinged", addressA, "ann"}));
    EXPECT_EQ(addressOf(*ann, "bob"), addressC);
    EXPECT_EQ(newcomer->terminate(), 0);
    ASSERT_TRUE(ann->waitForLine({"status", "bob", "2"}));

    // bob is back at his own address and says hello: ann's ping there finds
    // him, with the proof, and he is on-line there.
    bob = startRunner("bob", addressB, networkPassword);
    sayHello(addressB, addressA, port, "bob");
    EXPECT_TRUE(waitFor([&] {
        const Fields seen = person(*ann, "bob");
        return seen.size() > 3 && seen[2] == addressB && seen[3] == "1";
    }));
    ann->command({"send", "m1", "bob", "for bob"});
    EXPECT_EQ(ann->waitForLine({"finished", "m1", "bob"}), (Fields{"finished", "m1", "bob", ""}));
    EXPECT_TRUE(bob->waitForLine({"message", "msg", "ann"}));
}

TEST_F(AddressMovesTest, OneNodeAtTwoAddressesIsNoSecondPerson)
{
    auto ann = startRunner("ann", addressA, networkPassword);
    // bob's machine is on two networks: ann knows him at one address, he
    // sends from the other.
    auto bob = startWith("bob", addressC, "bob", networkPassword, {"--second-address", addressB});
    annHasBobsProof(*ann);
    bob->command({"know", "ann", addressA});
    ASSERT_TRUE(bob->waitForLine({"known", "ann"}));

    bob->command({"send", "m1", "ann", "for ann"});
    EXPECT_EQ(bob->waitForLine({"finished", "m1", "ann"}), (Fields{"finished", "m1", "ann", ""}));
    EXPECT_TRUE(ann->waitForLine({"message", "msg", "bob"}));
    EXPECT_FALSE(bob->printed({"name-in-use"}));
    EXPECT_EQ(addressOf(*ann, "bob"), addressB);
}

TEST_F(AddressMovesTest, AHostWithoutTheKeyAtAPersonsOldAddressTakesNoneOfHisMail)
{
    auto ann = startWith("ann", addressA, "ann", networkPassword, {"--messenger", "600", "--log-level", "5"});
    auto bob = startRunner("bob", addressB, networkPassword);
    annHasBobsProof(*ann);
    // bob's laptop leaves for another network without a word, and a host
    // without the key takes his old address.
    bob->kill();
    Impostor host(addressB, port, "bob");
    ASSERT_TRUE(host.listening());

    // The host's plain "+" to ann's mail proves nothing: the mail stays,
    // and the host's plain answer to her check shows nobody there.
    ann->command({"send", "m1", "bob", "for bob"});
    EXPECT_TRUE(waitFor([&] { return logLines(*ann, unproven) == 1; }));
    EXPECT_TRUE(ann->waitForLine({"status", "bob", "2"}));
    EXPECT_EQ(logLines(*ann, "to bob delivered"), 0u);

    // bob's first word from his new address moves him, and the mail follows.
    bob = startWith("bob", addressC, "bob", networkPassword);
    bob->command({"ping", addressA});
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "for bob"}));
    EXPECT_EQ(addressOf(*ann, "bob"), addressC);
}

TEST_F(AddressMovesTest, APeerThatGivesNoProofDeliversAndIsDeliveredToAsEver)
{
    auto ann = startRunner("ann", addressA, networkPassword);
    // pat's program answers every connection with a plain "+" and its
    // packet, and never proves the key.
    Impostor pat(addressC, port, "pat");
    ASSERT_TRUE(pat.listening());
    ann->command({"know", "pat", addressC});
    ASSERT_TRUE(ann->waitForLine({"known", "pat"}));
    ann->command({"ping", addressC});
    EXPECT_EQ(ann->waitForLine({"pinged"}), (Fields{"pinged", addressC, "pat"}));
    ann->command({"send", "m1", "pat", "for pat"});
    EXPECT_EQ(ann->waitForLine({"finished", "m1", "pat"}), (Fields{"finished", "m1", "pat", ""}));

    EXPECT_TRUE(replyTo(addressA, addressC, encipheredFrom("pat", "msg", 0, "p1")).starts_with("+\r\n"));
    EXPECT_TRUE(ann->waitForLine({"message", "msg", "pat"}));
    EXPECT_EQ(addressOf(*ann, "pat"), addressC);
}

TEST_F(AddressMovesTest, APlainPingUnderANewcomersNameRecordsNobody)
{
    auto bob = startRunner("bob", addressB, networkPassword);
    // A stranger without the key pings bob as carol, who has never spoken
    // to him: answered, not recorded.
    EXPECT_TRUE(replyTo(addressB, addressC, headerOf("carol", "ping", "3900000000") + std::string(QZwire::endLine))
                    .starts_with("+\r\nbob\r\n"));
    EXPECT_EQ(person(*bob, "carol"), (Fields{"person", "carol"}));

    // carol's own mail records her where she is, and bob's reaches her there.
    auto carol = startRunner("carol", addressA, networkPassword);
    carolAndBobMailEachOther(*carol, *bob);
}

TEST_F(AddressMovesTest, TheRunTokenGoesOnlyWithTheProofAndTheProofWinsOverAnAddressWithout)
{
    auto bob = startRunner("bob", addressB, networkPassword);
    auto carol = startRunner("carol", addressA, networkPassword);
    const std::string ping = headerOf("stranger", "ping", "3900000000")
                             + QZwire::textPair(presenceProof::challengeKey, typed(presenceProof::newToken()))
                             + std::string(QZwire::endLine);
    // A plain ping with a challenge gets carol's packet, nothing of her run.
    const std::string plain = replyTo(addressA, addressC, ping);
    EXPECT_TRUE(plain.starts_with("+\r\ncarol\r\n"));
    EXPECT_EQ(plain.find("instance "), std::string::npos) << plain;
    // Her answer under the cipher holds the token beside the proof, in the
    // clear: a stranger who passes an enciphered ping on to her reads it.
    static QZencryptionStandard cipher(networkPassword);
    const std::string proven =
        replyTo(addressA, addressC, QZwire::cipherHeader(cipher) + QZwire::outgoingPiece(&cipher, ping));
    const std::size_t at = proven.find("\r\ninstance ");
    ASSERT_NE(at, std::string::npos) << proven;
    const std::string token = proven.substr(at + 11, 32);

    // bob has carol at the stranger's address, which answers as her, with
    // her token, without the key.
    Impostor stranger(addressC, port, "carol", plainAnswerOf("carol", "instance " + token + "\r\n"));
    ASSERT_TRUE(stranger.listening());
    bob->command({"know", "carol", addressC});
    ASSERT_TRUE(bob->waitForLine({"known", "carol"}));

    // carol mails bob from her own address: her proof outweighs the token.
    carolAndBobMailEachOther(*carol, *bob);
}

TEST_F(AddressMovesTest, ARefusalWithoutTheKeyBringsNoReturnForwardAndAProvenMoveEndsThePause)
{
    auto ann = startWith("ann", addressA, "ann", networkPassword,
                         {"--messenger", "600", "--app-messenger", "1", "--log-level", "5", "--manual-clock", "1"});
    auto bob = startRunner("bob", addressB, networkPassword);
    annHasBobsProof(*ann);
    bob->kill();
    // A host without the key at bob's old address refuses everything.
    Impostor host(addressB, port, "bob", QZwire::refusedReply(QZwire::refusal::cannotStoreBundle));
    ASSERT_TRUE(host.listening());

    const std::filesystem::path file = writeBundle("ann's report");
    ann->command({"mail", "f1", "bob", "my report", file.string()});
    ASSERT_TRUE(waitFor([&] { return host.answered() >= 1; }));
    advance(*ann, 150);
    EXPECT_FALSE(ann->printed({"delivery-failed"})) << "a refusal without the key brought the return forward";

    // ann takes bob for on-line there once more (as a stale record would
    // have it) and is refused again: the pause is on, the clock stands.
    const std::size_t from = ann->lines().size();
    ann->command({"know", "bob", addressB});
    ASSERT_TRUE(waitFor([&] { return logLines(*ann, unproven) == 2; }));
    ASSERT_TRUE(ann->waitForLine({"status", "bob", "2"}, eventTimeoutMs, from));

    // bob's first word from his new address moves him, and the file goes
    // at once.
    bob = startWith("bob", addressC, "bob", networkPassword);
    bob->command({"ping", addressA});
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "my report"}));
    EXPECT_FALSE(ann->printed({"delivery-failed"}));
}

TEST_F(AddressMovesTest, MailThatFindsNobodyWhereAPersonWasFindsThemWhereTheyWereLastAnnounced)
{
    auto ann = startWith("ann", addressA, "ann", networkPassword,
                         {"--udp", "1", "--messenger", "600", "--app-messenger", "1", "--log-level", "5"});
    // bob's laptop is on two networks: ann has him at B, and he answers at
    // C too.
    auto bob = startWith("bob", addressC, "bob", networkPassword, {"--second-address", addressB});
    annHasBobsProof(*ann);
    // His hello from C: ann's ping there finds the same run, and he stays at B.
    sayHello(addressC, addressA, port, "bob");
    ASSERT_TRUE(waitFor([&] { return logLines(*ann, "\"bob\" answers at " + addressC + " and at " + addressB) == 1; }));
    EXPECT_EQ(addressOf(*ann, "bob"), addressB);

    // The laptop leaves B's network, its program running; ann's note finds
    // nobody there, and reaches bob where he was last announced, at once.
    bob->command({"leave-second-address"});
    ASSERT_TRUE(bob->waitForLine({"done", "leave-second-address"}));
    ann->command({"mail", "m1", "bob", "for bob", writeBundle("ann's note").string()});
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "for bob"}));
    EXPECT_EQ(addressOf(*ann, "bob"), addressC);
    EXPECT_GE(logLines(*ann, "Delivery to bob failed"), 1u);
    EXPECT_FALSE(ann->printed({"delivery-failed"}));
}

TEST_F(AddressMovesTest, MailThatFindsNobodyWhereAPersonWasGoesToNoStrangerWhoAnnouncedTheName)
{
    auto ann = startWith(
        "ann", addressA, "ann", networkPassword,
        {"--udp", "1", "--messenger", "600", "--app-messenger", "1", "--log-level", "5", "--manual-clock", "1"});
    auto bob = startRunner("bob", addressB, networkPassword);
    annHasBobsProof(*ann);
    // bob's laptop leaves without a word, and a stranger without the key
    // announces his name at C and answers there as him.
    bob->kill();
    Impostor stranger(addressC, port, "bob");
    ASSERT_TRUE(stranger.listening());
    stranger.sayHelloTo(addressA);
    ASSERT_TRUE(waitFor([&] { return stranger.answered() == 1; }));

    // ann's note finds nobody at B; her look pings C, whose plain answer
    // moves nobody.
    ann->command({"mail", "m1", "bob", "for bob", writeBundle("ann's note").string()});
    ASSERT_TRUE(waitFor([&] { return stranger.answered() == 2; }));
    EXPECT_TRUE(waitFor([&] { return logLines(*ann, "a reply without the proof of the key moves nobody") == 2; }));
    EXPECT_EQ(addressOf(*ann, "bob"), addressB);
    EXPECT_EQ(person(*ann, "bob").at(3), "2");

    // Once the look is over, the failure counts, and the note comes back
    // as a failed note does, soon after.
    advance(*ann, MissedDeliveries::lookMilliseconds / 1000);
    EXPECT_FALSE(ann->printed({"delivery-failed"}));
    for (int seconds = 0; !ann->printed({"delivery-failed", "bob"}); seconds += 5) {
        ASSERT_LE(seconds, static_cast<int>(ReturnPolicy::afterFailurePeriod) + 60) << "the note did not come back";
        advance(*ann, 5);
    }
    EXPECT_EQ(stranger.answered(), 2);
}

} // namespace
} // namespace velloq::testing::e2e
