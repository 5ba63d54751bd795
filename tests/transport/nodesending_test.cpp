// The node's sending side: which names get a connection, local delivery,
// the messages it builds, and its work on the send queue.
#include "support/testproofs.h"
#include "transport/qznode.h"

#include "bundle/attachmentscatalog.h"
#include "foundation/list.h"
#include "messages/textencoding.h"
#include "platform/growingfile.h"
#include "platform/streams.h"
#include "transport/qzattachmentssource.h"
#include "transport/qzreceiverclient.h"
#include "transport/sendfixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velloq {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::sending::TinyReceiver;
namespace sockets = testing::sockets;

// Keeps the order and any repeats of the names, which the tests of doubled recipients and of
// joined name lists depend on.
listRef names(std::initializer_list<const char*> items)
{
    auto result = std::make_shared<list>();
    for (const char* item : items)
        result->append(item);
    return result;
}

// The three vectors grow together, so one index describes one delivery. The message reference
// itself is kept, which lets a test tell a copy from the original.
class RecordingReceiver : public QZreceiverClient {
public:
    std::string QZreceiverClientReceiveMessage(const QZmessageRef& msg, const std::string& type, bool local) override
    {
        received.push_back(msg);
        types.push_back(type);
        locals.push_back(local);
        // This text must not turn up as an error: a local delivery that was taken finishes with an
        // empty one whatever the receiver returns.
        return "ignored\r\n";
    }
    std::vector<QZmessageRef> received;
    std::vector<std::string> types;
    std::vector<bool> locals;
};

// Gives fixed answers and records what the node asks for. An item count of zero plays an attacher
// with nothing attached, for which no bundle should be requested.
class FakeAttacher : public QZattachmentsSource {
public:
    explicit FakeAttacher(FolderItem bundleFile, std::int32_t itemCount)
        : bundle(std::move(bundleFile))
        , count(itemCount)
    {
    }
    std::int32_t getCount() override { return count; }
    std::string getText(const std::string& separator) override { return "a.txt" + separator + "pics"; }
    std::string buildString() override { return "/home/a.txt\r/home/pics"; }
    std::optional<QZattachments> bundleAttachments(const FolderItem& folder, bool compress,
                                                   const std::string& encoding) override
    {
        // Folder, compression and encoding go into one string, such as the folder's path followed
        // by " plain none", so one comparison covers a whole request.
        asked.push_back(folder.absolutePath() + (compress ? " compressed " : " plain ") + encoding);
        // The file given to the constructor is returned whatever was asked, so nothing is really
        // packed.
        return QZattachments{std::make_shared<FolderItem>(bundle), std::make_shared<attachmentsCatalog>()};
    }
    void setLink(const LinkSpeed& link) override { links.push_back(link); }
    FolderItem bundle;
    std::int32_t count;
    std::vector<std::string> asked;
    std::vector<LinkSpeed> links;
};

// The receiver sits on node B, where carl and mia are on record too. A test that needs a
// connection to finish must change the receiver's answer first.
class NodeSendTest : public testing::sending::SendTest {
protected:
    NodeSendTest()
    {
        // Known but not reachable now, and a person on a Mac.
        node->destinations()->addTCPIP("carl", sockets::nodeB, false, "lnx", "1.0", "", true, TestProofs::trusted());
        node->destinations()->addTCPIP("mia", sockets::nodeB, true, "mac os", "1.0", "", true, TestProofs::trusted());
        // A silent receiver leaves connections unfinished, so the tests can count live sends
        // without racing against their completion.
        receiver.answer = TinyReceiver::Answer::silent;
    }

    // Gives one entry for each connection, not for each message: a message to two people shows its
    // id twice.
    std::vector<std::string> queuedIDs() const
    {
        std::vector<std::string> ids;
        for (const auto& send : node->sending().underWay())
            ids.push_back(send.messageID);
        return ids;
    }

    // The initialiser runs before the constructor's body, which sets the answer, and after the
    // base class has made the node and the scratch folder it uses.
    TinyReceiver receiver{sockets::nodeB, node->port(), scratch.path()};
};

TEST_F(NodeSendTest, OnlyKnownAvailablePeopleGetAConnection)
{
    // zed is not on record and carl is not available, so only bob gets a connection. The two who
    // are passed over are not reported to the sender as failures.
    node->sending().sendMessage(message(), names({"zed", "carl", "bob"}), nullptr, &sender);
    ASSERT_EQ(node->sending().liveCount(), 1);
    ASSERT_EQ(sender.starting.size(), 1u);
    EXPECT_EQ(sender.starting[0].dest, "bob");
    EXPECT_TRUE(sender.finished.empty());

    // A name given twice gets two connections.
    node->sending().sendMessage(message("m2"), names({"bob", "BOB"}), nullptr, &sender);
    // One connection from before and two new ones. Names are matched without regard to case, but
    // repeats are not merged.
    EXPECT_EQ(node->sending().liveCount(), 3);
    // This form takes the names in one string, parted by semicolons, and no sender. Hence the
    // count of started sends stays at 3 although a fourth connection is under way.
    node->sending().sendMessage(message("m3"), "mia;zed");
    EXPECT_THAT(queuedIDs(), ElementsAre("m1", "m2", "m2", "m3"));
    EXPECT_EQ(sender.starting.size(), 3u);
}

// A person's connection goes to the address on record at the node's port,
// from the node's own address, and is named after the person; a person not
// marked available gets none.
TEST_F(NodeSendTest, APersonsConnectionGoesToTheAddressOnRecordFromTheNodesOwn)
{
    // The connection has to run to its end here, so the receiver must answer.
    receiver.answer = TinyReceiver::Answer::accept;
    node->sending().sendMessage(message(), names({"bob", "carl"}), nullptr, &sender);
    ASSERT_EQ(sender.starting.size(), 1u);
    EXPECT_EQ(sender.starting[0].conn->destination(), "bob");
    ASSERT_TRUE(waitFor([&] { return !receiver.peers.empty(); }));
    EXPECT_EQ(receiver.peers[0]->from, sockets::nodeA);
    ASSERT_TRUE(waitFor([&] { return !sender.finished.empty(); }));
    EXPECT_EQ(sender.finished[0].error, "");
}

TEST_F(NodeSendTest, TheOwnNameTravelsOverTcpWhenAskedTo)
{
    // Puts the node's own name on record at the receiver's address. With realSendToSelf left as
    // the fixture has it, the name is treated like any other and the message crosses TCP.
    node->destinations()->addTCPIP("ann", sockets::nodeB, true, "lnx", "2.1", "", true, TestProofs::trusted());
    node->sending().sendMessage(message(), names({"ann"}), nullptr, &sender);
    EXPECT_EQ(node->sending().liveCount(), 1);
    ASSERT_TRUE(waitFor([&] { return !receiver.peers.empty() && receiver.peers[0]->message; }));
}

TEST_F(NodeSendTest, TheOwnNameGoesToTheLocalReceiverOtherwise)
{
    parameters.realSendToSelf = false;
    node->sending().setParams(parameters);
    RecordingReceiver receiverOfMsg;
    node->registerReceiverClient(&receiverOfMsg, "msg");
    const auto msg = message();
    // The own name is recognised in any case, and the result below reports it as the caller wrote
    // it.
    node->sending().sendMessage(msg, names({"ANN"}), nullptr, &sender);

    EXPECT_EQ(node->sending().liveCount(), 0);
    ASSERT_EQ(receiverOfMsg.received.size(), 1u);
    // The receiver gets a message object of its own with the same contents, not the sender's.
    EXPECT_NE(receiverOfMsg.received[0], msg);
    EXPECT_EQ(receiverOfMsg.received[0]->get("id").textValue(), "m1");
    EXPECT_THAT(receiverOfMsg.types, ElementsAre("msg"));
    EXPECT_THAT(receiverOfMsg.locals, ElementsAre(true));
    ASSERT_EQ(sender.finished.size(), 1u);
    // A local delivery has no connection to hand over, so a sender's client must be ready for a
    // null one. The result is there as soon as sendMessage returns, without any waiting.
    EXPECT_EQ(sender.finished[0].conn, nullptr);
    EXPECT_EQ(sender.finished[0].id, "m1");
    EXPECT_EQ(sender.finished[0].dest, "ANN");
    EXPECT_EQ(sender.finished[0].error, "");
}

// Delivered on this node, a bundle still being written goes once it has
// ended: whole, or put again whole in its place by its writer, of another
// length. One that will never be whole is a failure, and nothing arrives.
TEST_F(NodeSendTest, ALocalDeliveryOfABundleBeingWrittenGoesOnceItHasEnded)
{
    parameters.realSendToSelf = false;
    node->sending().setParams(parameters);
    RecordingReceiver receiverOfMsg;
    node->registerReceiverClient(&receiverOfMsg, "msg");
    enum class End { whole, replaced, failed };
    struct Case {
        const char* name;
        End end;
        const char* error;
        const char* arrived;
    };
    // The error is compared as a beginning only, because the failure text goes on after these
    // words. A null arrival means that no message may reach the receiver.
    const Case cases[] = {
        {"whole", End::whole, "", "abcdef"},
        {"replaced", End::replaced, "", "another whole bundle"},
        {"failed", End::failed, "sending was aborted: the attachments file ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiverOfMsg.received.clear();
        sender.finished.clear();
        const FolderItem file((scratch / (std::string("growing ") + c.name)).string());
        // The file has its full length of six from the start, filled with zero bytes. Its size
        // therefore says nothing about whether it is whole; only the growing file's state does.
        writeFileAtomically(file.path(), std::string(6, '\0'));
        const GrowingFileRef growing = GrowingFile::begin(file.path(), 6);
        const auto msg = message(c.name);
        attach(msg, file);
        node->sending().sendMessage(msg, names({"ann"}), nullptr, &sender);
        // Neither delivered nor failed: the message has to wait for as long as the bundle is being
        // written.
        EXPECT_TRUE(receiverOfMsg.received.empty());
        EXPECT_TRUE(sender.finished.empty());

        switch (c.end) {
        case End::whole:
            // The bytes are in place before grew(6) reports the full length, since that call sets
            // off the delivery and the receiver may read the file at once.
            BinaryStream::open(file.path(), BinaryStream::Mode::ReadWrite)->writeAt(0, "abcdef");
            growing->grew(6);
            break;
        case End::replaced:
            // The new bundle is written beside the old one and renamed over it, so the path never
            // leads to a half-written file. It has 20 bytes where 6 were announced, so the old
            // length must not be used to cut it.
            writeFileAtomically(file.absolutePath() + " again", "another whole bundle");
            std::filesystem::rename(file.absolutePath() + " again", file.path());
            growing->replaced();
            break;
        case End::failed: growing->fail(); break;
        }
        // There is no wait here: the delivery runs within the call that ends the growing file.
        ASSERT_EQ(sender.finished.size(), 1u);
        EXPECT_THAT(sender.finished[0].error, StartsWith(c.error));
        if (!c.arrived) {
            EXPECT_TRUE(receiverOfMsg.received.empty());
            continue;
        }
        ASSERT_EQ(receiverOfMsg.received.size(), 1u);
        const auto bundle = receiverOfMsg.received[0]->get("encs").objectAs<FolderItem>();
        ASSERT_TRUE(bundle);
        EXPECT_EQ(readWholeFile(bundle->path()), c.arrived);
    }
}

TEST_F(NodeSendTest, ALocalDeliveryNobodyTakesIsAFailure)
{
    parameters.realSendToSelf = false;
    node->sending().setParams(parameters);
    // No receiver is registered for the type "msg", so the local delivery is refused and the
    // sender hears of it in the words a remote refusal would have.
    node->sending().sendMessage(message(), names({"ann"}), nullptr, &sender);
    ASSERT_EQ(sender.finished.size(), 1u);
    EXPECT_EQ(sender.finished[0].error,
              "recipient did not accept the message and gave the error message: unknown message type");
}

TEST_F(NodeSendTest, AMessageWithoutItemsHasNoBundle)
{
    FakeAttacher empty(bundleFile(10), 0);
    // No attacher and an attacher without items must give the same message. The casts give both
    // pointers one type, which the list needs.
    for (QZattachmentsSource* attacher :
         {static_cast<QZattachmentsSource*>(nullptr), static_cast<QZattachmentsSource*>(&empty)}) {
        const auto msg = node->sending().makeIDMessage("id7", names({"bob", "carl"}), "hi there", attacher);
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->get("type").textValue(), "msg");
        EXPECT_EQ(msg->get("to").textValue(), "bob;carl");
        EXPECT_EQ(msg->get("id").textValue(), "id7");
        EXPECT_EQ(msg->get("text").textValue(), "hi there");
        EXPECT_EQ(msg->get("encoding").integerValue(), textEncoding::UTF8);
        EXPECT_FALSE(msg->defined("attachmentNames"));
        EXPECT_FALSE(msg->hasAttachments());
        // The order counts from 0, so "from" is the fourth field.
        EXPECT_EQ(msg->order()[3], "from");
    }
    // The count is looked at first, and an empty attacher is never asked to write a bundle.
    EXPECT_TRUE(empty.asked.empty());
}

TEST_F(NodeSendTest, TheBundleIsMacBinaryWhenAnyDestinationIsOnAMac)
{
    struct Case {
        listRef to;
        std::string encoding;
    };
    // Compression is turned off so that the recorded request reads "plain" in both cases and only
    // the encoding differs.
    parameters.useCompression = false;
    node->sending().setParams(parameters);
    // All recipients share one bundle, so a single person on a Mac, here mia, decides the encoding
    // for bob as well.
    for (const Case& c : {Case{names({"bob"}), "none"}, Case{names({"bob", "mia"}), "macbin"}}) {
        FakeAttacher attacher(bundleFile(10), 2);
        const auto msg = node->sending().makeIDMessage("id8", c.to, "files", &attacher);
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->get("attachmentNames").textValue(), "a.txt, pics");
        EXPECT_THAT(attacher.asked, ElementsAre(node->attachmentsFolder().absolutePath() + " plain " + c.encoding));
        EXPECT_TRUE(msg->hasAttachments());
    }
}

// Compressing pays only over a link slower than deflating and expanding: the
// attacher is told the slowest link toward the people a bundle goes to,
// before it writes the bundle.
TEST_F(NodeSendTest, TheAttacherIsToldTheSlowestLinkTowardTheDestinations)
{
    // A told speed of 0 means that the node was told nothing and judges the link by itself.
    struct Case {
        listRef to;
        std::int64_t toldBitsPerSecond;
        LinkSpeed expected;
    };
    for (const Case& c : {
             // Peers on this machine's own loopback addresses.
             Case{names({"bob"}), 0, LinkSpeed::sameMachine()},
             Case{names({"bob", "mia"}), 0, LinkSpeed::sameMachine()},
             // Only the own name: nothing crosses a wire.
             Case{names({"ann"}), 0, LinkSpeed::sameMachine()},
             // Nobody on record: the mail may go anywhere later.
             Case{names({"bob", "zed"}), 0, LinkSpeed::unknown()},
             // A node told its link believes it whatever the interfaces say.
             Case{names({"bob"}), 100'000'000, LinkSpeed::known(100'000'000)},
         }) {
        // Set anew for each row, before the message is made, because the node stays the same and a
        // told speed would carry over to the next row.
        static_cast<QZconnOwner&>(*node).drainedLinks().setToldBitsPerSecond(c.toldBitsPerSecond);
        FakeAttacher attacher(bundleFile(10), 2);
        ASSERT_TRUE(node->sending().makeIDMessage("id9", c.to, "files", &attacher));
        // Told exactly once, and one bundle written, however many people the message goes to.
        ASSERT_EQ(attacher.links.size(), 1u);
        EXPECT_EQ(attacher.links[0], c.expected) << c.to->get(c.to->ubound()).textValue() << c.toldBitsPerSecond;
        EXPECT_EQ(attacher.asked.size(), 1u);
    }
}

TEST_F(NodeSendTest, PlatformDestinationsCompareTheFirstThreeCharacters)
{
    node->destinations()->addTCPIP("max", sockets::nodeB, true, "MACINTOSH", "1.0", "", true, TestProofs::trusted());
    node->destinations()->addTCPIP("ma", sockets::nodeB, true, "ma", "1.0", "", true, TestProofs::trusted());
    // mia's "mac os" and max's "MACINTOSH" agree with "mac" in three characters whatever their
    // case. The platform "ma" is too short, and zed is not on record. The result keeps the order
    // of the names asked about.
    EXPECT_EQ(getPlatformDests(*node->destinations(), "mac", names({"mia", "bob", "zed", "ma", "max"})), "mia;max");
    EXPECT_EQ(getPlatformDests(*node->destinations(), "mac", names({"bob"})), "");
    // A platform text of fewer than three characters never qualifies.
    EXPECT_EQ(getPlatformDests(*node->destinations(), "ma", names({"ma", "mia"})), "");
}

TEST_F(NodeSendTest, PingBatchesAreCountedAndClearedByNumber)
{
    std::string first;
    std::string second;
    // Each ping returns its connection's log label through the last argument. Two go into batch 7
    // and one into batch 3, while the message that follows counts in batch 0.
    node->sending().sendPing(sockets::nodeB, 7, first);
    node->sending().sendPing(sockets::nodeB, 7, second);
    std::string other;
    node->sending().sendPing(sockets::nodeB, 3, other);
    node->sending().sendMessage(message(), names({"bob"}), nullptr, &sender);
    EXPECT_FALSE(first.empty());
    // A ping carries no message id.
    EXPECT_EQ(first, node->sending().connectionsOf("").front()->logLabel());
    EXPECT_EQ(node->sending().batchCount(7), 2);
    EXPECT_EQ(node->sending().batchCount(3), 1);
    EXPECT_EQ(node->sending().batchCount(0), 1);

    node->sending().clearSendQueue(7);
    EXPECT_EQ(node->sending().batchCount(7), 0);
    // Four sends less the two of batch 7 leave the ping of batch 3 and the message.
    EXPECT_EQ(node->sending().liveCount(), 2);
    EXPECT_TRUE(sender.finished.empty());

    // Zero clears every batch, not just the sends counted under 0: the ping of batch 3 goes too.
    // Only the message has a sender to tell, hence one result.
    node->sending().clearSendQueue(0);
    EXPECT_EQ(node->sending().liveCount(), 0);
    ASSERT_EQ(sender.finished.size(), 1u);
    EXPECT_EQ(sender.finished[0].error, "sending was aborted");
    // Clearing a queue that is already empty has to be harmless.
    node->sending().clearSendQueue(0);
}

TEST_F(NodeSendTest, AbortingAMessageStopsItsFirstConnectionOnly)
{
    node->sending().sendMessage(message("m1"), names({"bob", "mia"}), nullptr, &sender);
    node->sending().sendMessage(message("m2"), names({"bob"}), nullptr, &sender);
    // The answer is the connection itself, or null for an id that is not in the queue.
    EXPECT_EQ(node->sending().isMessageInSendQueue("m2"), node->sending().connectionsOf("m2").front());
    EXPECT_EQ(node->sending().isMessageInSendQueue("nope"), nullptr);
    // An id nobody sends under is passed over without an error and without touching the others.
    node->sending().abortMessageSend("nope");
    node->sending().abortMessageSend("m1");
    // m1 went to bob and mia. Only bob's connection is stopped, so one m1 stays in the queue, and
    // stopping the whole message would take another call.
    EXPECT_THAT(queuedIDs(), ElementsAre("m1", "m2"));
    ASSERT_EQ(sender.finished.size(), 1u);
    EXPECT_EQ(sender.finished[0].dest, "bob");
    EXPECT_EQ(sender.finished[0].error, "sending was aborted");
}

TEST_F(NodeSendTest, GoodbyeGoesToEveryoneKnownOnLineOrNotOutsideTheOwnSubnetWhenAsked)
{
    // bob, carl and mia share the node's loopback network.
    node->sending().sendGoodBye(true);
    EXPECT_EQ(node->sending().liveCount(), 0);

    // carl, believed off-line, may be there all the same.
    node->sending().sendGoodBye(false);
    EXPECT_EQ(node->sending().liveCount(), 3);
    // The messages are read one after another from three connections, so the number of peers alone
    // does not show that each has its goodbye.
    ASSERT_TRUE(waitFor([&] {
        return receiver.peers.size() == 3 && receiver.peers[0]->message && receiver.peers[1]->message
               && receiver.peers[2]->message;
    }));
    for (const auto& peer : receiver.peers) {
        EXPECT_EQ(peer->message->get("type").textValue(), "bye");
        EXPECT_FALSE(peer->message->defined("to"));
        EXPECT_EQ(peer->sender, "ann");
    }
    // The goodbyes are the node's own business and are not reported to the sender's client.
    EXPECT_TRUE(sender.starting.empty());
}

TEST_F(NodeSendTest, ADeletionIsAnnouncedToEveryAvailablePeer)
{
    node->sending().sendDeleteName("carl");
    // Two connections are expected, to bob and mia. carl, whose name is deleted, is not available
    // and gets none.
    ASSERT_TRUE(waitFor([&] { return receiver.peers.size() == 2 && receiver.peers[1]->message; }));
    EXPECT_EQ(receiver.peers[1]->message->get("type").textValue(), "delname");
    EXPECT_EQ(receiver.peers[1]->message->get("name").textValue(), "carl");
}

TEST_F(NodeSendTest, ClosingAbortsEveryLiveSendWhileTheListIsThere)
{
    node->sending().sendMessage(message("m1"), names({"bob", "mia"}), nullptr, &sender);
    // Closing must report the aborted sends to their sender and only then let go of the
    // destinations, which are null afterwards.
    node->close();
    EXPECT_EQ(node->sending().liveCount(), 0);
    EXPECT_EQ(node->destinations(), nullptr);
    ASSERT_EQ(sender.finished.size(), 2u);
    EXPECT_EQ(sender.finished[1].error, "sending was aborted");
    // Destroying a node that was already closed is part of the test: it must not try to end the
    // sends a second time.
    node.reset();
}

} // namespace
} // namespace velloq
