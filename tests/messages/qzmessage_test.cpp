/*
 * Checks how a QZmessage record is built, written out and read back. The record has two written
 * forms: buildEncodedMessage gives a list for a connection, in which text items alternate with the
 * bundle file itself, and serialize gives one text for a store, in which the bundle is only a
 * path. Both are lines of key and value, read back through decodeAndSet or unserialize, and both
 * follow the order in which the keys were set. The expected bytes are spelled out here, so a
 * change to either form shows up as a failed comparison. The remaining tests cover recipients,
 * text encoding and the files on disk that belong to a bundle.
 */
#include "bundle/attachmentscatalog.h"
#include "bundle/qzattachments.h"
#include "foundation/list.h"
#include "foundation/serializable.h"
#include "messages/messagekeys.h"
#include "messages/qzmessage.h"
#include "messages/textencoding.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "support/messagesfixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace velloq;
namespace fs = std::filesystem;

namespace {

// Ends each key line and each value line of both forms. Line breaks inside a text value are
// escaped, so these two bytes can mark the end of a value.
const std::string CRLF = "\r\n";

// Adds bundle and catalog makers to the shared fixture, which supplies the node, the log and the
// scratch folder.
class QZmessageTest : public velloq::testing::MessagesTest {
protected:
    // A bundle file in the attachments folder, named by a number as the
    // attachments code names them.
    FolderItemRef makeBundle(const std::string& number, std::size_t bytes)
    {
        // The file has to exist on disk: setAttachments leaves out a bundle that is gone, and the
        // connection form states the file's length.
        auto bundle = std::make_shared<FolderItem>(node.attachmentsFolder().child(number));
        writeFileAtomically(bundle->path(), std::string(bytes, 'x'));
        return bundle;
    }

    static attachmentsCatalogRef makeCatalog()
    {
        // Serializes to "count.1:name0.a.txt", the text that the tests below expect.
        auto catalog = std::make_shared<attachmentsCatalog>();
        catalog->catalog->setValue("count", "1");
        catalog->catalog->setValue("name0", "a.txt");
        return catalog;
    }

    // Throws when the item is the bundle file and not text, so a wrong position in the list fails
    // the test at once.
    static std::string textOf(const QZmessage::EncodedItem& item) { return std::get<std::string>(item); }
};

// Reads a message text the way the receiving connection does: a key line
// with "." heads a file pair of that many bytes, whose bytes are skipped
// here; every other pair goes through decodeAndSet.
QZmessageRef readMessageText(const std::string& wire, std::vector<std::string>& fileKeys)
{
    // The wire text must be complete: each line closed by CRLF and a lone "." line at the end,
    // where the loop returns.
    auto message = std::make_shared<QZmessage>();
    std::size_t at = 0;
    for (;;) {
        const std::size_t keyEnd = wire.find(CRLF, at);
        const std::string key = wire.substr(at, keyEnd - at);
        at = keyEnd + 2;
        if (key == ".")
            return message;
        // This test has to follow the one for the lone ".", which also contains a dot but has no
        // length after it. The key "encs.1000" splits into the name "encs" and 1000 bytes to skip.
        if (const std::size_t dot = key.find('.'); dot != std::string::npos) {
            fileKeys.push_back(key.substr(0, dot));
            at += std::stoull(key.substr(dot + 1));
            continue;
        }
        // Only plain pairs have a value line. The bytes of a file pair are followed directly by
        // the next key, with no CRLF between them.
        const std::size_t valueEnd = wire.find(CRLF, at);
        message->decodeAndSet(key, wire.substr(at, valueEnd - at));
        at = valueEnd + 2;
    }
}

TEST_F(QZmessageTest, MessageWithBundleEncodesToTheExactBytesAndReadsBackPairByPair)
{
    // The date is above 2147483647, so it would not survive being held as a signed 32-bit number.
    QZmessage message(nodeMessageType::msg, node, "bob;carl", 3'900'000'000.0);
    // A peer's platform tag, which this program leaves empty in its own.
    message.set(messageKey::plat, "lnx");
    message.set(messageKey::id, "42");
    // The line break inside the text must come out as a backslash and an n, or the reader would
    // take "there" for the next key.
    message.set(messageKey::text, "hi" + CRLF + "there");
    const QZattachments attachments{makeBundle("7", 1000), makeCatalog()};
    message.setAttachments(&attachments, false);
    message.set(messageKey::OXtype, messageKind::file);
    message.set(messageKey::orig, "ann");

    // The list should be text, file, text: everything up to the bundle's length, the bundle, then
    // the keys set after it with the closing ".".
    auto encoded = message.buildEncodedMessage("bob", false);
    ASSERT_TRUE(encoded);
    ASSERT_EQ(encoded->size(), 3u);
    // Header values such as plat, from and date stand bare, while other plain values carry a type
    // letter in front: "s42" is the string 42. The catalog has no letter either. The line
    // "encs.1000" closes this item because the file's bytes must come right after it.
    const std::string head = "plat" + CRLF + "lnx" + CRLF + "vers" + CRLF + "2.1" + CRLF + "fromFlags" + CRLF + "s"
                             + CRLF + "from" + CRLF + "ann" + CRLF + "type" + CRLF + "msg" + CRLF + "date" + CRLF
                             + "3900000000" + CRLF + "to" + CRLF + "sbob;carl" + CRLF + "id" + CRLF + "s42" + CRLF
                             + "text" + CRLF + "shi\\nthere" + CRLF + "encsCat" + CRLF + "count.1:name0.a.txt" + CRLF
                             + "encs.1000" + CRLF;
    const std::string tail = "OXtype" + CRLF + "sfile" + CRLF + "orig" + CRLF + "sann" + CRLF + "." + CRLF;
    EXPECT_EQ(textOf((*encoded)[0]), head);
    EXPECT_EQ(std::get<FolderItem>((*encoded)[1]), *attachments.bundle);
    EXPECT_EQ(textOf((*encoded)[2]), tail);
    // The size counts the bundle's bytes as well as the text on both sides of it, although the
    // list holds only a reference to the file.
    const auto size = static_cast<std::int64_t>(head.size() + 1000 + tail.size());
    EXPECT_EQ(message.encodedMessageSize(), size);

    // Encoding again, for the next destination, gives a list of its own.
    auto second = message.buildEncodedMessage("carl", false);
    // Compares the lists themselves, not their contents. The first is still held here, so the
    // second cannot have taken over its address.
    EXPECT_NE(second, encoded);
    EXPECT_EQ(encoded->size(), 3u);
    EXPECT_EQ(message.encodedMessageSize(), size);

    std::vector<std::string> fileKeys;
    // Joins the three items as they would arrive, with 1000 bytes standing where the file goes.
    auto read = readMessageText(head + std::string(1000, 'x') + tail, fileKeys);
    EXPECT_EQ(fileKeys, std::vector<std::string>{"encs"});
    // The key encs is missing from this order because the reader skipped its bytes and never
    // passed the pair to decodeAndSet.
    EXPECT_EQ(read->order(), (std::vector<std::string>{"plat", "vers", "fromFlags", "from", "type", "date", "to", "id",
                                                       "text", "encsCat", "OXtype", "orig"}));
    EXPECT_EQ(read->get("plat"), Variant("lnx"));
    // A header value comes back as a string, even one that was given as a number.
    EXPECT_EQ(read->get("date"), Variant("3900000000"));
    EXPECT_EQ(read->getTo(), "bob;carl");
    EXPECT_EQ(read->get("text"), Variant("hi" + CRLF + "there"));
    auto catalog = read->get("encsCat").objectAs<attachmentsCatalog>();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->serialize(), "count.1:name0.a.txt");
    EXPECT_EQ(read->get("OXtype"), Variant("file"));
    EXPECT_TRUE(nothingReported());
}

// Keys match without regard to case, and setting one again changes its value but not its place.
// Only deleting it first moves it to the end, which matters because the order is also the order of
// the written pairs.
TEST_F(QZmessageTest, KeysKeepThePlaceWhereTheyWereFirstSet)
{
    QZmessage message(nodeMessageType::msg, node, "bob");
    message.set("To", "carl");
    EXPECT_EQ(message.getTo(), "carl");
    EXPECT_EQ(message.order(), (std::vector<std::string>{"plat", "vers", "fromFlags", "from", "type", "date", "to"}));

    // Deletes the key set as "from", so the next set counts as a first one and puts it after "to".
    message.deleteKey("FROM");
    message.set("from", "dora");
    EXPECT_EQ(message.order(), (std::vector<std::string>{"plat", "vers", "fromFlags", "type", "date", "to", "from"}));
}

TEST_F(QZmessageTest, EmptyHeaderKeysAndValuesWithoutATypedString)
{
    // A record made from a log alone starts with no header keys, so its encoding is just the
    // closing line.
    QZmessage empty(&log);
    auto encoded = empty.buildEncodedMessage("any", false);
    ASSERT_EQ(encoded->size(), 1u);
    EXPECT_EQ(textOf((*encoded)[0]), "." + CRLF);

    // A header key is written even when it holds nothing; any other key is
    // left out with its nil value, and the empty key is never written.
    QZmessage message(&log);
    message.set("plat", Variant());
    message.set("note", Variant());
    message.set("", "lost");
    message.set("count", 3);
    encoded = message.buildEncodedMessage("any", false);
    // The key plat is followed by an empty value line, note and the empty key have left no trace,
    // and the integer 3 is written with the letter i.
    EXPECT_EQ(textOf((*encoded)[0]), "plat" + CRLF + CRLF + "count" + CRLF + "i3" + CRLF + "." + CRLF);
}

TEST_F(QZmessageTest, HeaderComesFirstAndHasNoRecipientsWhenToIsEmpty)
{
    QZmessage message(nodeMessageType::bye, node, "", 3'900'000'000.6);
    // An empty recipient string adds no key at all, so the order ends with date.
    EXPECT_FALSE(message.defined("to"));
    EXPECT_EQ(message.order(), (std::vector<std::string>{"plat", "vers", "fromFlags", "from", "type", "date"}));
    const std::string text = message.serialize();
    // The fraction of a second goes to the nearest whole second.
    EXPECT_NE(text.find("date" + CRLF + "3900000001" + CRLF), std::string::npos);

    QZmessage read(&log);
    EXPECT_TRUE(read.unserialize(text));
    EXPECT_EQ(read.get("date"), Variant("3900000001"));
}

TEST_F(QZmessageTest, ClearedRecordEncodesEachKeyOnce)
{
    QZmessage message(nodeMessageType::msg, node, "bob");
    // Clearing must also forget the header keys that the constructor set. The encoding below then
    // holds id alone, once, with no empty header pairs before it.
    message.clear();
    message.set("id", "9");
    auto encoded = message.buildEncodedMessage("any", false);
    EXPECT_EQ(textOf((*encoded)[0]), "id" + CRLF + "s9" + CRLF + "." + CRLF);
}

// In the store form encs is an ordinary pair whose value line is the path, without a length in the
// key and without the file's bytes.
TEST_F(QZmessageTest, StoreFormKeepsTheBundlePathAndReadsItBackInTheAttachmentsFolder)
{
    QZmessage message(nodeMessageType::msg, node, "bob", 3'900'000'000.0);
    const QZattachments attachments{makeBundle("12", 10), makeCatalog()};
    message.setAttachments(&attachments, true);
    const std::string stored = message.serialize();
    EXPECT_NE(stored.find("encs" + CRLF + attachments.bundle->absolutePath() + CRLF), std::string::npos);
    // Writing the store form builds no connection form on the side.
    EXPECT_EQ(message.encodedMessage(), nullptr);

    // The reading record is given the attachments folder, which it needs to turn the stored path
    // back into a bundle.
    QZmessage read(node.attachmentsFolder(), node.log());
    EXPECT_TRUE(read.unserialize(stored));
    EXPECT_EQ(read.order(), message.order());
    auto bundle = read.get("encs").objectAs<FolderItem>();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->path(), node.attachmentsFolder().child("12").path());
    EXPECT_TRUE(read.hasAttachments());
    // Writing the record that was read gives the same text again, so repeated saving and loading
    // does not alter it.
    EXPECT_EQ(read.serialize(), stored);
}

// Only the last part of a stored path counts, and only if it is a number; it is then looked up in
// the attachments folder. "../../../45" therefore means file 45 of that folder, while "bundle" or
// an empty path gives the name "__x", which matches no file.
TEST_F(QZmessageTest, StoredBundlePathOnlyNamesAFileOfTheAttachmentsFolder)
{
    struct Case {
        std::string storedPath;
        std::string expectedName;
    };
    const Case cases[] = {
        {"/somewhere/else/../../etc/31", "31"},
        {"../../../45", "45"},
        {"/tmp/bundle", "__x"},
        {"", "__x"},
    };
    for (const Case& c : cases) {
        QZmessage read(node.attachmentsFolder(), node.log());
        read.unserialize("encs" + CRLF + c.storedPath + CRLF + "." + CRLF);
        auto bundle = read.get("encs").objectAs<FolderItem>();
        ASSERT_TRUE(bundle) << c.storedPath;
        EXPECT_EQ(bundle->name(), c.expectedName) << c.storedPath;
        if (c.expectedName == "__x")
            EXPECT_FALSE(bundle->exists());
        else
            EXPECT_EQ(bundle->parent().path(), node.attachmentsFolder().path()) << c.storedPath;
    }
    // A record made without an attachments folder, as the receiving
    // connection makes one, names no bundle of this node.
    QZmessage fromPeer(&log);
    // Even a path that does lie in the attachments folder is not accepted here, since the record
    // has no folder to look it up in.
    fromPeer.unserialize("encs" + CRLF + node.attachmentsFolder().child("31").path().string() + CRLF + "." + CRLF);
    auto bundle = fromPeer.get("encs").objectAs<FolderItem>();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->name(), "__x");
}

TEST_F(QZmessageTest, ReadingAStoreFormStopsAtAnUnfinishedLine)
{
    QZmessage read(&log);
    // The last key has no CRLF, so it is dropped, and the two complete pairs before it stay. The
    // closing "." is missing as well, yet the read still counts as successful.
    EXPECT_TRUE(read.unserialize("id" + CRLF + "s1" + CRLF + "text" + CRLF + "sa" + CRLF + "orig"));
    EXPECT_EQ(read.order(), (std::vector<std::string>{"id", "text"}));

    QZmessage empty(&log);
    EXPECT_TRUE(empty.unserialize(""));
    EXPECT_EQ(empty.len(), 0);
}

TEST_F(QZmessageTest, DecodingAPairStoresOnlyWhatReads)
{
    QZmessage read(&log);
    // The letter x names no known type, so the pair is dropped and the key stays undefined.
    read.decodeAndSet("count", "xabc");
    read.decodeAndSet("hops", "i12");
    read.decodeAndSet("type", "sping");
    read.decodeAndSet("encsCat", "count.2:name0.b");
    EXPECT_FALSE(read.defined("count"));
    EXPECT_EQ(read.get("hops"), Variant(12));
    // Header values are plain text, taken as they are.
    EXPECT_EQ(read.get("type"), Variant("sping"));
    auto catalog = read.get("encsCat").objectAs<attachmentsCatalog>();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->catalog->value("count"), Variant("2"));
}

// Besides its catalog and bundle a message holds plain values: a stored
// pair holding an object (a damaged or foreign file) makes none, not even a
// message or a text style, and is dropped; the other pairs are read.
TEST_F(QZmessageTest, AStoredPairHoldingAnObjectMakesNoneAndIsDropped)
{
    QZmessage read(&log);
    // The letter o marks an object. This one spells out a whole message with escaped line breaks,
    // the next a text style.
    read.decodeAndSet("note", "oQZme.text\\nsx\\n.\\n");
    read.decodeAndSet("style", "oTextAttributes.sTimes\\n");
    read.decodeAndSet("hops", "i3");
    EXPECT_FALSE(read.defined("note"));
    EXPECT_FALSE(read.defined("style"));
    EXPECT_EQ(read.get("hops"), Variant(3));
    EXPECT_TRUE(nothingReported());
}

TEST_F(QZmessageTest, CloneKeepsOrderAndSharesObjects)
{
    QZmessage message(nodeMessageType::msg, node, "bob");
    const QZattachments attachments{makeBundle("3", 5), makeCatalog()};
    message.setAttachments(&attachments, false);
    // Moves vers to the end, so a copy that merely rebuilt the usual header order would fail the
    // comparison.
    message.deleteKey("vers");
    message.set("vers", "9.9");

    auto copy = std::dynamic_pointer_cast<QZmessage>(message.clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->order(), message.order());
    // The copy points to the same catalog and bundle objects, so a change made to one of them
    // through the copy is seen by the original too.
    EXPECT_EQ(copy->get("encsCat").objectValue(), attachments.catalog);
    EXPECT_EQ(copy->get("encs").objectValue(), attachments.bundle);
    EXPECT_EQ(copy->serialize(), message.serialize());
}

// The recipients all stand in "to"; the cc and bcc keys say which of them are copies. Names match
// without regard to case, so "b" picks out B.
TEST_F(QZmessageTest, RecipientsSplitIntoPlainCopyAndBlindCopy)
{
    QZmessage message(nodeMessageType::msg, node, "A;B;C");
    message.set(messageKey::ccDestNames, "b");
    message.set(messageKey::bccDestNames, "C");

    std::string to, cc, bcc;
    message.fillDestNameStrings(to, cc, bcc);
    EXPECT_EQ(to, "A");
    EXPECT_EQ(cc, "B");
    EXPECT_EQ(bcc, "C");

    auto toList = std::make_shared<list>();
    toList->append("earlier");
    auto ccList = std::make_shared<list>();
    // The lists are added to, not replaced, so "earlier" keeps index 0. Here the copy has the
    // spelling of the cc key, "b", where the strings above use that of "to". The blind copy C
    // appears in neither list.
    message.getToCCDestNames(toList, ccList);
    ASSERT_EQ(toList->len(), 2);
    EXPECT_EQ(toList->get(1), Variant("A"));
    ASSERT_EQ(ccList->len(), 1);
    EXPECT_EQ(ccList->get(0), Variant("b"));
}

TEST_F(QZmessageTest, TextIsConvertedOnceFromTheEncodingItNames)
{
    QZmessage plain(&log);
    plain.set("text", std::string("caf\xE9"));
    // Without an encoding key there is nothing to convert from, so the byte E9 stays as it is.
    plain.setMesssageTextEncoding();
    EXPECT_EQ(plain.get("text"), Variant(std::string("caf\xE9")));

    QZmessage latin(&log);
    // Reading converts by itself: under encoding 513 the byte E9 becomes é in UTF-8. The encoding
    // key is then set to UTF8, which is why the further call below does not convert the text a
    // second time.
    latin.unserialize("text" + CRLF + "scaf\xE9" + CRLF + "encoding" + CRLF + "i513" + CRLF + "." + CRLF);
    EXPECT_EQ(latin.get("text"), Variant("café"));
    EXPECT_EQ(latin.get("encoding"), Variant(textEncoding::UTF8));
    latin.setMesssageTextEncoding();
    EXPECT_EQ(latin.get("text"), Variant("café"));

    // An encoding value that is no number, from a peer, is left alone.
    QZmessage odd(&log);
    odd.unserialize("text" + CRLF + "sx" + CRLF + "encoding" + CRLF + "c1.2.3" + CRLF + "." + CRLF);
    EXPECT_EQ(odd.get("text"), Variant("x"));
    EXPECT_TRUE(nothingReported());
}

TEST_F(QZmessageTest, BundlesOfTwoGigabytesAndMoreAreFramedWithTheirFullLength)
{
    // The lengths are the largest signed 32-bit number, one more than that, and 2 to the power 32
    // plus 1, which would shrink to 1 if cut to 32 bits.
    for (std::uint64_t length : {std::uint64_t{2147483647}, std::uint64_t{2147483648}, std::uint64_t{4294967297}}) {
        auto bundle = std::make_shared<FolderItem>(node.attachmentsFolder().child("5"));
        {
            // The inner block closes the new, empty file before it is resized through its path.
            auto file = BinaryStream::create(bundle->path());
        }
        fs::resize_file(bundle->path(), length); // sparse: takes no disk space
        QZmessage message(&log);
        message.set("encs", bundle);
        auto encoded = message.buildEncodedMessage("any", false);
        ASSERT_TRUE(encoded);
        const std::string head = "encs." + std::to_string(length) + CRLF;
        EXPECT_EQ(textOf((*encoded)[0]), head);
        // The 3 is the closing "." with its CRLF. For 2147483648 the head has 17 bytes, which
        // makes 2147483668 in all.
        EXPECT_EQ(message.encodedMessageSize(), static_cast<std::int64_t>(head.size() + length + 3));
    }
}

TEST_F(QZmessageTest, SetAttachmentsStoresTheCatalogAloneWhenTheBundleIsGone)
{
    QZmessage message(&log);
    // File 99 is never created. The catalog is stored all the same, but hasAttachments goes by the
    // bundle and says no.
    const QZattachments attachments{std::make_shared<FolderItem>(node.attachmentsFolder().child("99")), makeCatalog()};
    message.setAttachments(&attachments, false);
    EXPECT_TRUE(message.defined("encsCat"));
    EXPECT_FALSE(message.hasAttachments());
}

TEST_F(QZmessageTest, DeletingAttachmentsRemovesTheUnpackTreeWithoutFollowingLinks)
{
    const auto bundle = makeBundle("8", 4);
    // The unpack folder has the bundle's name with an f added: bundle 8 unpacks to 8f.
    const fs::path unpacked = node.attachmentsFolder().child("8f").path();
    fs::create_directories(unpacked / "docs" / "deep");
    writeFileAtomically(unpacked / "docs" / "deep" / "a.txt", "a");
    writeFileAtomically(unpacked / "b.txt", "b");
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside);
    writeFileAtomically(outside / "keep.txt", "keep");
    // One link leads to a folder, deep in the tree, and one to a file at its top. Deleting must
    // remove the links and leave what they point to.
    fs::create_directory_symlink(outside, unpacked / "docs" / "link");
    fs::create_symlink(outside / "keep.txt", unpacked / "filelink");

    QZmessage message(&log);
    message.set("encs", bundle);
    message.deleteAttachments();

    // Uses symlink_status to ask about the name itself, so a link left behind would be noticed
    // even if its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(unpacked)));
    EXPECT_FALSE(bundle->exists());
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST_F(QZmessageTest, UnpackFolderThatIsALinkIsRemovedItselfOnly)
{
    const auto bundle = makeBundle("4", 4);
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside);
    writeFileAtomically(outside / "keep.txt", "keep");
    // Here the unpack folder's own name is the link, so a delete that went through it would empty
    // the outside folder.
    fs::create_directory_symlink(outside, node.attachmentsFolder().child("4f").path());

    QZmessage message(&log);
    message.deleteAttachmentsBundle(*bundle);
    EXPECT_FALSE(fs::exists(fs::symlink_status(node.attachmentsFolder().child("4f").path())));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

// A record holding text where its bundle or catalog belongs cannot be
// encoded in either form: the failure rises to the entry that asked (a
// sender's, a store's), which reports it; the record reports nothing.
TEST_F(QZmessageTest, AnAttachmentsKeyHoldingTextFailsBothFormsByRising)
{
    for (const char* key : {messageKey::encs, messageKey::encsCat}) {
        // A new record for each key, so that the failure of one cannot hide that the other passes.
        QZmessage message(&log);
        message.set(key, "/not/a/folder/item");
        EXPECT_THROW(message.buildEncodedMessage("any", false), NilObjectException) << key;
        EXPECT_THROW(message.serialize(), NilObjectException) << key;
    }
    EXPECT_TRUE(nothingReported());
}

} // namespace
