#include "messages/oxfhash.h"

#include "messagesfixture.h"

namespace velloq::testing {
namespace {

class MessageStoreTest : public MessagesTest {
protected:
    OXfHash openStore() { return OXfHash(std::make_shared<FolderItem>(scratch / "messages"), "", ""); }
};

TEST_F(MessageStoreTest, StoredMessageReadsBackInAFreshStore)
{
    auto message = std::make_shared<QZmessage>("msg", node, "bob");
    message->set("text", "hello\r\nthere");
    openStore().set("1001", message);

    QZmessageRef read = openStore().getM("1001");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->get("text"), Variant("hello\r\nthere"));
    EXPECT_EQ(read->get("from"), Variant("ann"));
    EXPECT_EQ(openStore().getM("1002"), nullptr);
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
