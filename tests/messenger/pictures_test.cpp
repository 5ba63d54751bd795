// The icons of a node's envelopes: one picture per distinct icon in a node,
// kept by the node's own store, so that two nodes in one process never share
// one, and let go once no envelope of the node holds it.
#include "support/messengerfixture.h"
#include "support/repeatedtext.h"

#include "messages/fileiconutilities.h"

#include <filesystem>

namespace velloq::testing::messenger {
namespace {

using PicturesTest = MessengerTest;

const std::string icon = repeated("0A0B0C", 256);

// Stores a mail from the node to bob with the icon text, as sending does.
QZenvelopeDeliveryRef storeWithIcon(QZmessenger& store, QZnode& from, const std::string& id,
                                    const std::string& iconText)
{
    const listRef dests = names({"bob"});
    auto msg = from.sending().makeIDMessage(id, dests, "hello " + id, nullptr);
    msg->set(messageKey::OXtype, messageKind::mail);
    msg->set(messageKey::orig, from.myname());
    msg->set(messageKey::Micon, iconText);
    auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, store.pictures(), "hello", dests, dests, 600);
    store.queueing().queueNewMessageDoStore(delivery, msg);
    return delivery;
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST_F(PicturesTest, OneNodesEnvelopesShareOnePictureAndReadItBack)
{
    open();
    const auto first = storeWithIcon(*messenger, *node, "60", icon);
    const auto second = storeWithIcon(*messenger, *node, "61", lowerCase(icon));
    ASSERT_TRUE(first->icon);
    EXPECT_EQ(first->icon, second->icon);
    EXPECT_EQ(messenger->pictures()->heldCount(), 1u);
    runThreads();

    // The next start reads the icon back from the stored envelopes.
    open();
    const auto read = messenger->envelopes()->get("60").objectAs<QZenvelopeDelivery>();
    ASSERT_TRUE(read && read->icon);
    EXPECT_EQ(fileIconUtilities::encodeIcon(*read->icon), icon);
    EXPECT_EQ(read->icon, messenger->envelopes()->get("61").objectAs<QZenvelopeDelivery>()->icon);
}

TEST_F(PicturesTest, TwoNodesInOneProcessKeepTheirPicturesApart)
{
    open();
    std::unique_ptr<QZnode> bobNode = makeNode("bob", silentAddress, scratch / "bob");
    RecordingClient bobClient;
    auto bob = std::make_shared<QZmessenger>(FolderItem(scratch / "bob"), *bobNode, &bobClient, false, FolderItem());
    ASSERT_NE(bob->pictures(), messenger->pictures());

    PictureStore::Picture annsPicture = storeWithIcon(*messenger, *node, "70", icon)->icon;
    PictureStore::Picture bobsPicture = storeWithIcon(*bob, *bobNode, "71", icon)->icon;
    ASSERT_TRUE(annsPicture && bobsPicture);
    EXPECT_NE(annsPicture, bobsPicture);
    EXPECT_EQ(messenger->pictures()->heldCount(), 1u);
    EXPECT_EQ(bob->pictures()->heldCount(), 1u);
    runThreads();

    // ann's picture goes with her last envelope; bob's stays with his.
    annsPicture.reset();
    bobsPicture.reset();
    messenger->store().deleteMessage_("70", -1);
    EXPECT_EQ(messenger->pictures()->heldCount(), 0u);
    EXPECT_EQ(bob->pictures()->heldCount(), 1u);
    EXPECT_EQ(fileIconUtilities::encodeIcon(*bob->envelopes()->get("71").objectAs<QZenvelope>()->icon), icon);

    runThreads();
    bob.reset();
    bobNode->close();
}

} // namespace
} // namespace velloq::testing::messenger
