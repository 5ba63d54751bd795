// What UDP datagrams, which anyone on the LAN can write under any name and
// any source address, do to a node runner that hears them on loopback: a
// "bye" changes only the record at the address it came from, and only once
// a ping there finds nobody; a flood of hellos under made-up names costs a
// bounded number of pings, adds nobody and leaves mail going. And a node
// that quits says "bye" to everyone it knows, even those it believes gone.
#include "mailrunners.h"
#include "support/peersocket.h"
#include "support/testaddresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
const std::string& cyAddress = addresses::e2eC;
// Where nobody listens.
const std::string strangerAddress = "127.0.0.7";

// The datagram of a node named name.
std::string datagram(const std::string& command, const std::string& name)
{
    return command + "\r\n" + name + "\r\nlnx\r\n1.0\r\n\r\n";
}

class DatagramsTest : public MailRunnerTest {
protected:
    // With udp, the runner hears datagrams at its port; with messenger, its
    // mail goes through a messenger.
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, bool udp = false,
                                         bool messenger = false)
    {
        RunnerSettings settings{name, address, port, scratch / name, {}};
        settings.options = {"--log-level", "6"};
        if (udp)
            settings.options.insert(settings.options.end(), {"--udp", "1"});
        if (messenger)
            settings.options.insert(settings.options.end(), {"--messenger", "600"});
        return startListening(settings);
    }

    const std::int32_t port = addresses::testPort();
};

TEST_F(DatagramsTest, AByeAddsNobodyAndOneFromAPersonsAddressLeavesThemOnLineWhileTheyAnswer)
{
    auto ann = start("ann", annAddress, true);
    auto bob = start("bob", bobAddress);
    ping(*ann, bobAddress);

    // A bye under a name ann does not know, and one for bob from elsewhere.
    sendDatagram(cyAddress, annAddress, port, datagram("bye", "zed"));
    sendDatagram(strangerAddress, annAddress, port, datagram("bye", "bob"));
    // One from bob's own address: ann asks bob, who is still there. The
    // datagrams come to ann in order, so the two before have been handled.
    sendDatagram(bobAddress, annAddress, port, datagram("bye", "bob"));
    EXPECT_TRUE(waitForLog(*ann, "bob is still at " + bobAddress));
    EXPECT_FALSE(ann->printed({"status", "bob", "2"}));
    EXPECT_FALSE(holds(*ann, "zed"));
    EXPECT_EQ(person(*ann, "bob").at(3), "1");
    EXPECT_EQ(logLines(*ann, "bye from bob(" + strangerAddress + ") ignored: not the address on record"), 1u);
}

TEST_F(DatagramsTest, MailHeldWhileAByeIsCheckedGoesAsSoonAsThePersonAnswers)
{
    auto ann = start("ann", annAddress, true, true);
    auto bob = start("bob", bobAddress);
    ping(*ann, bobAddress);

    // Stopped, bob takes ann's ping but answers only once he goes on: the
    // check is under way while ann sends him mail, which waits for it.
    ASSERT_EQ(::kill(static_cast<pid_t>(bob->pid()), SIGSTOP), 0);
    sendDatagram(bobAddress, annAddress, port, datagram("bye", "bob"));
    ASSERT_TRUE(waitForLog(*ann, "checking whether bob is still at " + bobAddress));
    ann->command({"send", "m1", "bob", "held during the check"});
    ASSERT_TRUE(waitForLog(*ann, "Message to bob queued"));
    EXPECT_FALSE(bob->printed({"message"}));

    ASSERT_EQ(::kill(static_cast<pid_t>(bob->pid()), SIGCONT), 0);
    EXPECT_TRUE(waitForLog(*ann, "bob is still at " + bobAddress));
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "held during the check"}));
    EXPECT_TRUE(deliveredAndGone(*ann, "m1"));
}

TEST_F(DatagramsTest, AFloodOfMadeUpNamesCostsABoundedNumberOfPingsAddsNobodyAndMailStillGoes)
{
    auto ann = start("ann", annAddress, true);
    auto bob = start("bob", bobAddress);
    ping(*ann, bobAddress);

    const int flood = 320;
    const int pinged = 256;
    for (int i = 0; i < flood; ++i) {
        sendDatagram("127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), annAddress, port,
                     datagram("hello", "flood" + std::to_string(i)));
        // Paced by what ann has read, so that her socket's queue never
        // overflows however busy the machine: each of the first 256 is
        // logged as she takes it.
        if ((i + 1) % 32 == 0 && i < pinged) {
            ASSERT_TRUE(processEventsUntil(
                [&] { return logLines(*ann, "UDP hellos\thello from flood") >= std::size_t(i + 1); }));
        }
        if (i == flood / 2)
            bob->command({"send", "m1", "ann", "during the flood"});
    }
    // bob's hello from the address ann knows him at comes after every one
    // of the flood (a newcomer's now would wait for the next minute).
    sendDatagram(bobAddress, annAddress, port, datagram("hello", "bob"));
    EXPECT_TRUE(waitForLog(*ann, "hello from bob(" + bobAddress + ")"));
    EXPECT_EQ(logLines(*ann, "UDP hellos\thello from flood"), std::size_t(pinged));
    EXPECT_EQ(logLines(*ann, "256 addresses not on record were pinged within the last minute"), 1u);
    for (const char* name : {"flood0", "flood255", "flood319"})
        EXPECT_FALSE(holds(*ann, name)) << name;

    const auto delivered = bob->waitForLine({"finished", "m1"});
    ASSERT_TRUE(delivered);
    EXPECT_EQ(*delivered, (Fields{"finished", "m1", "ann", ""}));
    EXPECT_TRUE(ann->printed({"pair", "text", "during the flood"}));
}

TEST_F(DatagramsTest, TheQuitRoadSaysByeAlsoToThoseTheNodeBelievesOffLine)
{
    auto ann = start("ann", annAddress);
    auto bob = start("bob", bobAddress);
    ping(*ann, bobAddress);
    ASSERT_TRUE(bob->waitForLine({"added", "ann"}));

    // ann's program dies; bob's next message finds nobody, and neither does
    // the ping that checks: ann is off-line for bob.
    ann->kill();
    bob->command({"send", "m1", "ann", "anybody there?"});
    ASSERT_TRUE(bob->waitForLine({"status", "ann", "2"}));

    // ann is back and knows bob on-line; bob, who believes her gone, quits.
    ann = start("ann", annAddress);
    ann->command({"know", "bob", bobAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    EXPECT_EQ(bob->terminate(), 0);
    EXPECT_TRUE(ann->waitForLine({"status", "bob", "2"}));
}

} // namespace
} // namespace velloq::testing::e2e
