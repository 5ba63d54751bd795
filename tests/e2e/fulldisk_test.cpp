// A node whose data folder lies on a full file system goes on taking its
// peers' news over TCP: the saves that a "bye", a "delname", a server that
// drops its flag and a new sender ask for fail, are logged and are tried
// again; nothing reaches the fatal reporter, the list in memory stays right,
// and once there is room again the files catch up. The file system is a
// small memory file system, mounted in a mount namespace of the test's own
// and filled to the last byte.
#include "e2efixture.h"
#include "support/smallfilesystem.h"
#include "support/testproofs.h"

#include "destinations/coredeletednames.h"
#include "destinations/destinationqueries.h"
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/filehash.h"
#include "platform/clock.h"
#include "transport/qzwire.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <vector>

namespace velloq::testing::e2e {
namespace {

// One message from a peer at its own address, answered before it returns.
std::string exchangeFrom(const std::string& from, const std::string& to, std::int32_t port, const std::string& message)
{
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(QString::fromStdString(from))))
        return "cannot bind " + from;
    socket.connectToHost(QString::fromStdString(to), static_cast<quint16>(port));
    if (!processEventsUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return "cannot connect from " + from;
    socket.write(message.data(), static_cast<qint64>(message.size()));
    std::string reply;
    processEventsUntil([&] {
        reply += socket.readAll().toStdString();
        return reply.find(QZwire::replyEnd) != std::string::npos || socket.state() != QAbstractSocket::ConnectedState;
    });
    socket.close();
    return reply;
}

// A message as a peer's node writes it, from name with its node flags.
std::string peerMessage(const std::string& type, const std::string& name, const std::string& flags,
                        const std::string& morePairs = {})
{
    using QZwire::textPair;
    return textPair("plat", "lnx") + textPair("vers", "2.0") + textPair("fromFlags", flags) + textPair("from", name)
           + textPair("type", type) + textPair("date", "3900000000") + morePairs + std::string(QZwire::endLine);
}

class FullDiskTest : public EndToEndTest {
protected:
    FullDiskTest() { log.logLevel = 10; }

    // This test's own addresses and port: the node, and one address per peer.
    const std::string nodeAddress = "127.0.0.40";
    const std::int32_t nodePort = 41040;

    ManualClock clock;
    ScopedClock scopedClock{clock};
};

TEST_F(FullDiskTest, PeersNewsOnAFullDiskIsLoggedKeptAndSavedOnceThereIsRoom)
{
    SmallFileSystem disk(scratch / "bob");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    // A deletion takes the road of any message: through the messenger's record of arrivals.
    auto bob = std::make_unique<InProcessNode>("bob", nodeAddress, nodePort, scratch / "bob", "",
                                               NodeSettings::Messenger::engine);
    QZdestinationList& people = *bob->node->destinations();
    const auto record = [&](const std::string& name) { return people.record(name); };
    people.addTCPIP("ann", "127.0.0.41", true, "lnx", "2.0", "", true, TestProofs::trusted());
    people.addTCPIP("cy", "127.0.0.42", true, "lnx", "2.0", "", true, TestProofs::trusted());
    people.addTCPIP("hub", "127.0.0.43", true, "lnx", "2.0", "s", true, TestProofs::trusted());
    people.addTCPIP("dee", "127.0.0.44", true, "lnx", "2.0", "", true, TestProofs::trusted());
    people.changeDataNoRefreshSave("dee", "s", "hub", "");
    people.addTCPIP("fay", "127.0.0.45", true, "lnx", "2.0", "", true, TestProofs::trusted());
    people.changeDataNoRefreshSave("fay", "s", "hub", "");
    ASSERT_TRUE(TestProofs::saveNow(people));
    ASSERT_TRUE(disk.fill());

    const std::string accepted = QZwire::acceptedReply("");
    // A bye from the address on record.
    EXPECT_EQ(exchangeFrom("127.0.0.41", nodeAddress, nodePort, peerMessage("bye", "ann", "")), accepted);
    // A deletion of a known person.
    EXPECT_EQ(exchangeFrom("127.0.0.42", nodeAddress, nodePort,
                           peerMessage("delname", "cy", "", QZwire::textPair("name", "sdee"))),
              accepted);
    // A server that is one no longer.
    EXPECT_EQ(exchangeFrom("127.0.0.43", nodeAddress, nodePort, peerMessage("ping", "hub", "")).substr(0, 1), "+");
    // Somebody new.
    EXPECT_EQ(exchangeFrom("127.0.0.46", nodeAddress, nodePort, peerMessage("ping", "gus", "")).substr(0, 1), "+");
    clock.advance(2000);

    EXPECT_TRUE(bob->log.holds("cannot save, trying again later")) << bob->log.text();
    EXPECT_FALSE(isAvailable(people, "ann"));
    EXPECT_FALSE(defined(people, "dee"));
    EXPECT_EQ(record("fay")->getData("s"), "");
    EXPECT_EQ(record("hub")->flags, "");
    EXPECT_TRUE(isAvailable(people, "gus"));
    EXPECT_FALSE(TestProofs::saveNow(people)) << "still no room";

    disk.makeRoom();
    clock.advance(30000);
    fileHash saved(std::make_shared<FolderItem>(scratch / "bob" / "Velloq! users"));
    saved.makeObject = destinationMaker(&bob->log);
    saved.load();
    ASSERT_TRUE(saved.get("ann").objectAs<QZdestination>());
    EXPECT_FALSE(saved.get("ann").objectAs<QZdestination>()->TCPIPdest->available);
    EXPECT_FALSE(saved.defined("dee"));
    EXPECT_EQ(saved.get("fay").objectAs<QZdestination>()->getData("s"), "");
    EXPECT_TRUE(saved.defined("gus"));
    EXPECT_TRUE(CoreDeletedNames(std::make_shared<FolderItem>(scratch / "bob" / "deleted names")).defined("dee"));
    EXPECT_TRUE(TestProofs::saveNow(people));
    bob.reset();
}

} // namespace
} // namespace velloq::testing::e2e
