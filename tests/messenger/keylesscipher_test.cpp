// A cipher that seals nothing on the send road, as one whose key could not
// be derived: the connection ends, the failure reaches the reporter, which
// shows it and asks the program to quit, and the mail stays in the store,
// undelivered, for the next start to send.
#include "support/eventwait.h"
#include "support/messengerfixture.h"
#include "transport/qzencryptionstandard.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

namespace velloq::testing::messenger {
namespace {

// Seals the first few blocks it is given, then nothing, as a cipher whose
// key went missing: with none, the cipher header's test text fails; with
// one, the message's first frame.
class KeylessCipher : public QZencryptionStandard {
public:
    explicit KeylessCipher(int seals)
        : QZencryptionStandard("lan party")
        , sealsLeft(seals)
    {
    }
    bool sealInPlace(std::span<char> block, QZwire::BlockPlace place) const override
    {
        return sealsLeft-- > 0 && QZencryptionStandard::sealInPlace(block, place);
    }

private:
    // Sealing runs on the pipeline's workers too.
    mutable std::atomic<int> sealsLeft;
};

class KeylessCipherTest : public MessengerTest {
protected:
    void useCipher(int seals)
    {
        node->close();
        QZnodeParameters parameters = loopbackNodeParameters("ann", "2.0", ownAddress, port, scratch / "ann");
        parameters.log = &log;
        node = std::make_unique<QZnode>(parameters, nullptr,
                                        QZnodeCipher{std::make_shared<KeylessCipher>(seals), true, {}});
    }

    // Bob takes the connection and never answers.
    QTcpServer bob;
};

TEST_F(KeylessCipherTest, TheSendEndsTheReporterShowsItAndTheMailStaysUndelivered)
{
    ASSERT_TRUE(bob.listen(QHostAddress(QString::fromStdString(silentAddress)), static_cast<quint16>(port)));
    struct Case {
        const char* what;
        int seals;
        // The entry that reached the failing seal, which the report names.
        const char* entry;
    };
    for (const Case& c : {Case{"the cipher header", 0, "KW5endpoint"}, Case{"the first frame", 1, "cipherWorkers"}}) {
        SCOPED_TRACE(c.what);
        useCipher(c.seals);
        know("bob", silentAddress, true);
        // Sent in the earlier builds' framing, the message is sealed under
        // the node's cipher itself, block by block.
        TestProofs::earlierBuild(*node->destinations(), "bob", silentAddress);
        const std::string id = "1" + std::to_string(c.seals);
        auto extras = std::make_shared<Dictionary>();
        extras->setValue(messageKey::OXtype, messageKind::mail);
        open().sendAsync(id, "a note", names({"bob"}), nullptr, nullptr, extras, 0);
        runThreads();
        ASSERT_TRUE(processEventsUntil([&] { return !app.quitCodes.empty() && liveSends().empty(); })) << log.text();

        EXPECT_EQ(app.quitCodes, std::vector<int>{1});
        ASSERT_EQ(app.messageBoxes.size(), 1u);
        EXPECT_NE(app.messageBoxes[0].find(c.entry), std::string::npos) << app.messageBoxes[0];
        EXPECT_TRUE(log.holds("no key")) << log.text();
        const auto delivery = messenger->envelopes()->get(id).objectAs<QZenvelopeDelivery>();
        ASSERT_TRUE(delivery) << "the mail left the store";
        EXPECT_TRUE(delivery->isMessagePending("bob"));
        EXPECT_TRUE(std::filesystem::exists(storeFile("messages", id)));
        EXPECT_FALSE(log.holds("Delivered to bob")) << log.text();
        // What the fixture's end checks: nothing else reached the reporter.
        app.quitCodes.clear();
        app.messageBoxes.clear();
        runThreads();
        messenger.reset();
    }
}

} // namespace
} // namespace velloq::testing::messenger
