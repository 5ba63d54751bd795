// A mail on its way to two people while its bundle is written, whose writer
// builds the bundle again whole, of another length, and puts it in its
// place: each person takes the message once, whole, with the new bundle, at
// once; the sender's messenger records no failure, pauses nobody and shows
// one progress item a person. Beside it, a bundle that will never be whole
// fails as it always has. The sender is a node with its messenger in the
// test's process, the people nodes in it too.
#include "e2efixture.h"

#include "foundation/listutilities.h"
#include "messages/messagekeys.h"
#include "messenger/qzmessenger.h"
#include "messenger/requeuing.h"
#include "platform/growingfile.h"
#include "support/messengerfixture.h"
#include "transport/qztransferprogress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace velloq::testing::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t bundleSize = (3u << 20) + 17;

class ReplacedBundleTest : public EndToEndTest {
protected:
    ReplacedBundleTest()
    {
        ann->know("bob", addressB);
        ann->know("cy", addressC);
        engine = std::make_shared<QZmessenger>(FolderItem(scratch / "ann"), *ann->node, &client, false, FolderItem());
    }

    // Queues a mail from ann to bob and cy whose bundle is being written,
    // as the attacher lays it out: its whole length on disk at once, zeros
    // where nothing is written yet; its first half is written.
    fs::path startSending(const std::string& id)
    {
        // Named by digits in the attachments folder, as the store finds it.
        const fs::path bundle = scratch / "ann" / "attachments" / id;
        writeFileAtomically(bundle, written.substr(0, bundleSize / 2));
        fs::resize_file(bundle, bundleSize);
        growing = GrowingFile::begin(bundle, bundleSize);
        growing->grew(bundleSize / 2);
        const listRef to = listUtilities::splitList("bob;cy", ";");
        const QZmessageRef msg = ann->node->sending().makeIDMessage(id, to, "a drop", nullptr);
        msg->set(messageKey::OXtype, messageKind::mail);
        msg->set(messageKey::orig, ann->node->myname());
        msg->set(messageKey::encs, std::make_shared<FolderItem>(bundle));
        engine->queueing().queueNewMessage(msg, to, progress, 0);
        return bundle;
    }

    // Both people have the first bytes of the bundle.
    bool bothReceiving() const
    {
        const auto receiving = [](const InProcessNode& person) {
            for (const auto& file : person.attachmentFiles()) {
                std::error_code ec;
                if (fs::file_size(file, ec) >= bundleSize / 4 && !ec)
                    return true;
            }
            return false;
        };
        return receiving(*bob) && receiving(*cy);
    }

    // Waits as waitFor does, noting the most progress items seen meanwhile.
    template <class Condition> bool watch(Condition done, int timeoutMs = eventTimeoutMs)
    {
        return waitFor(
            [&] {
                mostItems = std::max(mostItems, progress->itemCount());
                return done();
            },
            timeoutMs);
    }

    // Every connection of ann's has ended and the message has left the store.
    bool sendsOver(const std::string& id) const
    {
        return ann->node->sending().liveCount() == 0 && !engine->envelopes()->defined(id)
               && bob->server->receivingConnections()->count() == 0 && cy->server->receivingConnections()->count() == 0;
    }

    std::unique_ptr<InProcessNode> ann = startInProcess("ann", addressA);
    std::unique_ptr<InProcessNode> bob = startInProcess("bob", addressB);
    std::unique_ptr<InProcessNode> cy = startInProcess("cy", addressC);
    testing::messenger::RecordingClient client;
    std::shared_ptr<QZmessenger> engine;
    const QZtransferProgressRef progress = std::make_shared<QZtransferProgress>(nullptr, nullptr);
    std::size_t mostItems = 0;
    GrowingFileRef growing;
    const std::string written = trickyBundle(bundleSize);
};

TEST_F(ReplacedBundleTest, ABundleWrittenAgainWholeGoesAgainAtOnceToEachPersonAsOneSend)
{
    const fs::path bundle = startSending("4711");
    ASSERT_TRUE(watch([&] { return bothReceiving(); }));

    const std::string whole = "again " + trickyBundle(bundleSize / 3);
    writeFileAtomically(bundle.string() + " again", whole);
    fs::rename(bundle.string() + " again", bundle);
    growing->replaced();
    // Sent again at once, not on the messenger's retry road: no pause is
    // recorded and no failure logged (below), whatever the machine's load.
    ASSERT_TRUE(watch([&] { return bob->arrivals.size() == 1 && cy->arrivals.size() == 1; }));
    ASSERT_TRUE(watch([&] { return sendsOver("4711"); }));

    for (const InProcessNode* person : {bob.get(), cy.get()}) {
        SCOPED_TRACE(person->node->myname());
        ASSERT_EQ(person->arrivals.size(), 1u);
        EXPECT_TRUE(person->arrivals[0].bundle == whole) << "the message did not arrive with the new bundle";
        // Nothing is left of the cut connection's part.
        EXPECT_EQ(person->attachmentFiles().size(), 1u);
        EXPECT_EQ(engine->requeuing().pauses().failedLast(person->node->myname()), "");
    }
    EXPECT_FALSE(ann->log.holds("Delivery to bob failed") || ann->log.holds("Delivery to cy failed"))
        << ann->log.text();
    EXPECT_FALSE(ann->log.holds("Delivery attempt to")) << ann->log.text();
    EXPECT_EQ(mostItems, 2u) << "one progress item a person";
    EXPECT_EQ(progress->itemCount(), 0u);
}

TEST_F(ReplacedBundleTest, ABundleThatWillNeverBeWholeFailsAsItAlwaysHas)
{
    const fs::path bundle = startSending("4712");
    ASSERT_TRUE(waitFor([&] { return bothReceiving(); }));

    // As the attacher does: the bundle goes, then its readers learn that it
    // will never be whole.
    fs::remove(bundle);
    growing->fail();
    ASSERT_TRUE(waitFor([&] {
        return ann->log.holds("Delivery to bob failed (sending was aborted: the attachments file")
               && ann->log.holds("Delivery to cy failed (sending was aborted: the attachments file");
    })) << ann->log.text();
    ASSERT_TRUE(waitFor([&] { return sendsOver("4712"); }));
    EXPECT_TRUE(bob->arrivals.empty());
    EXPECT_TRUE(cy->arrivals.empty());
}

} // namespace
} // namespace velloq::testing::e2e
