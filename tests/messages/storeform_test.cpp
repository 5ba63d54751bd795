// The store form of a message must read back in a later run of the program:
// the message is written to a folder-backed store here and read in a fresh
// process of this same test program.
#include "bundle/attachmentscatalog.h"
#include "bundle/qzattachments.h"
#include "foundation/fhash.h"
#include "messages/messagekeys.h"
#include "messages/oxfhash.h"
#include "messages/qzmessage.h"
#include "platform/streams.h"
#include "support/messagesfixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace velloq;

namespace {

// The parent puts both paths into the child's environment under these names, and the child reads
// them there.
const char* storeVariable = "VELLOQ_TEST_MESSAGE_STORE";
const char* attachmentsVariable = "VELLOQ_TEST_ATTACHMENTS";

using StoreFormTest = velloq::testing::MessagesTest;

// A process of its own shares no memory with the writer, so whatever it finds must have come from
// the files.
TEST_F(StoreFormTest, StoredMessageReadsBackInAFreshProcess)
{
    const FolderItem bundle = node.attachmentsFolder().child("21");
    writeFileAtomically(bundle.path(), "bundle bytes");
    auto catalog = std::make_shared<attachmentsCatalog>();
    catalog->catalog->setValue("count", "1");
    QZmessage message(nodeMessageType::msg, node, "bob;carl", 3'900'000'000.0);
    message.set(messageKey::id, "m21");
    // Holds both a line break, which is written as a backslash and an n, and a real backslash,
    // which must not be confused with it.
    message.set(messageKey::text, "two\r\nlines \\ and a backslash");
    message.set(messageKey::hopCount, 2);
    const QZattachments attachments{std::make_shared<FolderItem>(bundle), catalog};
    message.setAttachments(&attachments, false);

    const auto storeFolder = std::make_shared<FolderItem>(scratch / "messages");
    // Setting an entry in a store that has a folder writes it to disk, where the child can find
    // it.
    fHash store(storeFolder, "", "");
    store.set("m21", std::make_shared<QZmessage>(message));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(storeVariable, QString::fromStdString(storeFolder->path().string()));
    environment.insert(attachmentsVariable, QString::fromStdString(node.attachmentsFolder().path().string()));
    child.setProcessEnvironment(environment);
    // The filter limits the child to the reading test, so it does not start another child in turn.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=StoreFormChild.ReadsTheStoredMessage", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const std::string output = child.readAllStandardOutput().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    // The exit code is also 0 when the test was skipped or the filter matched nothing. Only this
    // line of the output shows that one test really ran and passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Runs only as the child of the test above.
TEST(StoreFormChild, ReadsTheStoredMessage)
{
    const char* storePath = std::getenv(storeVariable);
    const char* attachmentsPath = std::getenv(attachmentsVariable);
    if (!storePath || !attachmentsPath)
        GTEST_SKIP() << "run by StoreFormTest in a process of its own";

    velloq::testing::TestApplication app;

    // The attachments folder is passed along because the bundle's stored path is looked up there.
    OXfHash store(std::make_shared<FolderItem>(storePath), FolderItem(attachmentsPath), nullptr);
    auto message = store.get("m21").objectAs<QZmessage>();
    ASSERT_TRUE(message);
    // The order is stored with the values: the header first, then the keys as the parent set them,
    // with the catalog before its bundle.
    EXPECT_EQ(message->order(), (std::vector<std::string>{"plat", "vers", "fromFlags", "from", "type", "date", "to",
                                                          "id", "text", "hopCount", "encsCat", "encs"}));
    EXPECT_EQ(message->get("from"), Variant("ann"));
    EXPECT_EQ(message->get("date"), Variant("3900000000"));
    EXPECT_EQ(message->getTo(), "bob;carl");
    EXPECT_EQ(message->get("text"), Variant("two\r\nlines \\ and a backslash"));
    // The type letter brings this back as a number, while the date above stays a string.
    EXPECT_EQ(message->get("hopCount"), Variant(2));
    auto catalog = message->get("encsCat").objectAs<attachmentsCatalog>();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->serialize(), "count.1");
    auto bundle = message->get("encs").objectAs<FolderItem>();
    ASSERT_TRUE(bundle);
    // The stored record has only the path, so these bytes come from the bundle file the parent
    // wrote.
    EXPECT_EQ(readWholeFile(bundle->path()), "bundle bytes");
    EXPECT_TRUE(app.quitCodes.empty());
}

} // namespace
