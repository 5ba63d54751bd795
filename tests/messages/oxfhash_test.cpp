/*
 * Stores messages through OXfHash in a scratch folder and reads them back by key. Most reads go
 * through a store built over the same folder as the one that wrote, with the fixture's node
 * supplying the attachments folder and the log. The cases cover a plain round trip, bundle paths
 * that depend on the store's own attachments folder, and an item that is no message.
 */
#include "messages/oxfhash.h"

#include "bundle/attachmentscatalog.h"
#include "bundle/qzattachments.h"
#include "messages/messagekeys.h"
#include "platform/streams.h"
#include "support/messagesfixture.h"

#include <filesystem>

namespace velloq::testing {
namespace {

class MessageStoreTest : public MessagesTest {
protected:
    OXfHash openStore()
    {
        return OXfHash(std::make_shared<FolderItem>(scratch / "messages"), node.attachmentsFolder(), node.log());
    }
};

TEST_F(MessageStoreTest, StoredMessageReadsBackInAFreshStore)
{
    auto message = std::make_shared<QZmessage>("msg", node, "bob");
    message->set("text", "hello\r\nthere");
    openStore().set("1001", message);

    // Each openStore() builds a new object over the same folder, so nothing the writing store kept
    // in its own members can answer here.
    QZmessageRef read = openStore().getM("1001");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->get("text"), Variant("hello\r\nthere"));
    EXPECT_EQ(read->get("from"), Variant("ann"));
    EXPECT_EQ(openStore().getM("1002"), nullptr);
    EXPECT_TRUE(nothingReported());
}

TEST_F(MessageStoreTest, EachNodesStoreNamesTheBundlesInThatNodesAttachmentsFolder)
{
    // Two nodes in one process, each with a store and an attachments folder
    // of its own, store a message with a bundle alike.
    const FolderItem otherAttachments(scratch / "other" / "attachments");
    std::filesystem::create_directories(otherAttachments.path());
    const auto bundle = std::make_shared<FolderItem>(node.attachmentsFolder().child("7"));
    writeFileAtomically(bundle->path(), "bundle bytes");
    auto catalog = std::make_shared<attachmentsCatalog>();
    catalog->catalog->setValue("count", "1");
    auto message = std::make_shared<QZmessage>("msg", node, "bob");
    const QZattachments attachments{bundle, catalog};
    message->setAttachments(&attachments, false);

    OXfHash ours = openStore();
    OXfHash theirs(std::make_shared<FolderItem>(scratch / "other" / "messages"), otherAttachments, node.log());
    ours.set("1001", message);
    theirs.set("1001", message);

    const auto bundleOf = [](OXfHash& store) {
        const QZmessageRef read = store.getM("1001");
        const auto found = read ? read->get(messageKey::encs).objectAs<FolderItem>() : nullptr;
        // A missing message or bundle gives an empty path, so a failed read shows as a mismatch
        // below instead of a null dereference.
        return found ? found->path() : std::filesystem::path();
    };
    EXPECT_EQ(bundleOf(ours), node.attachmentsFolder().child("7").path());
    // The test writes file "7" only under the node's own folder, yet this store answers with a
    // path in its own: the folder given at construction decides.
    EXPECT_EQ(bundleOf(theirs), otherAttachments.child("7").path());
    EXPECT_TRUE(nothingReported());
}

TEST_F(MessageStoreTest, AStoredValueThatIsNoMessageIsLoggedNotFatal)
{
    OXfHash store = openStore();
    store.set("7", "just a text");
    EXPECT_EQ(store.getM("7"), nullptr);
    EXPECT_TRUE(log.holds("stored item \"7\" is a text, not a message"));
    EXPECT_TRUE(nothingReported());
}

} // namespace
} // namespace velloq::testing
