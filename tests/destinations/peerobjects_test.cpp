// What a peer's values may hold: under each key only the kinds of object
// that the protocol sends there. Anything else is never made, and the pair
// or table entry is dropped with a log line.
#include "bundle/attachmentscatalog.h"
#include "destinations/qzdestination.h"
#include "foundation/hash.h"
#include "foundation/serializable.h"
#include "messages/messagekeys.h"
#include "messages/oxfhash.h"
#include "messages/peerobjects.h"
#include "messages/qzmessage.h"
#include "platform/streams.h"
#include "settings/autosavestate.h"
#include "settings/receivingaction.h"
#include "settings/settingsobjects.h"
#include "settings/textattributes.h"
#include "support/messagesfixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace velloq;

namespace {

const std::string CRLF = "\r\n";

class PeerObjectsTest : public velloq::testing::MessagesTest {
protected:
    // The bundle's file really exists, so the stored message text below names something that is
    // there. The member is declared last in the class but is initialized before this body runs,
    // and node, from the base class, before that.
    PeerObjectsTest() { writeFileAtomically(bundleOfAnotherMessage.path(), "another message's files"); }

    // Gives the text form in which a value travels: a letter for the type, then the content. For
    // an object that is "o", its type tag, a dot and the object's own text.
    static std::string typed(const Variant& value)
    {
        std::string text;
        EXPECT_TRUE(SerializableStuff::variantToTypedString(value, text));
        return text;
    }

    // A stored message whose bundle is another message's, in the attachments folder.
    std::string messageNamingAnotherBundle() const
    {
        // The body has line breaks of its own: the key "encs", the path, and a line with a single
        // dot. They must be encoded, because the table text further down puts one key or value on
        // a line and a raw break would split the value.
        return "oQZme."
               + CRLFstuff::CRLFencoder("encs" + CRLF + bundleOfAnotherMessage.path().string() + CRLF + "." + CRLF);
    }

    static std::vector<std::string> keysOf(aHash& table)
    {
        std::vector<std::string> keys;
        table.keysAsStringList(keys);
        return keys;
    }

    static std::string person(const std::string& name)
    {
        return typed(std::make_shared<QZdestination>(name, "lnx", "2.1", "", 3000.0, nullptr));
    }

    static std::string autoSaveFolder(const std::string& path) { return typed(std::make_shared<autoSaveState>(path)); }

    FolderItem bundleOfAnotherMessage = node.attachmentsFolder().child("4711");
};

TEST_F(PeerObjectsTest, APeersMessagePairsHoldNoObjects)
{
    struct Case {
        std::string key;
        std::string value;
    };
    // These are object texts of several types under ordinary message keys, among them one where a
    // table would accept the same type: "style" may hold TextAttributes in OXprefs, but not as a
    // message pair.
    const Case objects[] = {
        {"note", messageNamingAnotherBundle()},
        {"OXnameList", messageNamingAnotherBundle()},
        {"who", person("cy")},
        {"File", autoSaveFolder("/home/ann/.config/autostart")},
        {"style", typed(std::make_shared<TextAttributes>("Courier", 14))},
    };
    for (const Case& c : objects) {
        // A new message for each case, so a key left by an earlier one can't hide or fake a
        // result.
        QZmessage message(&log);
        message.decodeAndSetFromPeer(c.key, c.value);
        EXPECT_FALSE(message.defined(c.key)) << c.value;
    }
    EXPECT_TRUE(log.holds("dropped an object of type \"QZme\" that a peer sent under \"note\""));
    EXPECT_TRUE(log.holds("dropped an object of type \"autoSaveState\" that a peer sent under \"File\""));

    // Plain values, the catalog and the header read as always.
    QZmessage message(&log);
    // The first letter picks the type and is not part of the value: "shello" reads as the text
    // "hello", and "c1.2.3" as the color 1, 2, 3.
    message.decodeAndSetFromPeer("text", "shello");
    message.decodeAndSetFromPeer("encoding", "i134217984");
    message.decodeAndSetFromPeer("colour", "c1.2.3");
    // The catalog's key takes the catalog's own text, without a type letter: entries parted by
    // colons, with a dot between name and value.
    message.decodeAndSetFromPeer(messageKey::encsCat, "count.1:name0.YQ==");
    // The header value is taken whole as text, so what looks like an object here stays the seven
    // characters "oQZme.x".
    message.decodeAndSetFromPeer(messageKey::from, "oQZme.x");
    EXPECT_EQ(message.get("text").textValue(), "hello");
    EXPECT_EQ(message.get("encoding").integerValue(), 134217984);
    EXPECT_EQ(message.get("colour").colorValue(), (Color{1, 2, 3}));
    EXPECT_TRUE(message.get(messageKey::encsCat).objectAs<attachmentsCatalog>());
    EXPECT_EQ(message.get(messageKey::from).textValue(), "oQZme.x");

    // Only the message store makes messages: a stored pair makes none either.
    QZmessage stored(&log);
    stored.decodeAndSet("note", messageNamingAnotherBundle());
    EXPECT_FALSE(stored.defined("note"));
    EXPECT_TRUE(nothingReported());
}

TEST_F(PeerObjectsTest, APeersTablesHoldOnlyTheObjectsSentUnderTheirKey)
{
    // This action carries an autoSaveState with a path inside it, so accepting the outer object
    // would let the inner one in as well.
    auto fileAction = std::make_shared<FTreceivingAction>(true, true, true, "Strum", 90,
                                                          std::make_shared<autoSaveState>("/home/ann/Files"));
    // Lines alternate between key and value. The plain value stands last, so finding useUDPscan in
    // all three tables shows that reading goes on after dropped entries.
    const std::string hashText = "ann" + CRLF + person("ann") + CRLF //
                                 + "bob" + CRLF + messageNamingAnotherBundle() + CRLF //
                                 + "File" + CRLF + typed(fileAction) + CRLF //
                                 + "folder" + CRLF + autoSaveFolder("/tmp") + CRLF //
                                 + "style" + CRLF + typed(std::make_shared<TextAttributes>("Courier", 14)) + CRLF //
                                 + "useUDPscan" + CRLF + "bt" + CRLF;
    // A factory of every tag: what a table holds is the key's to say.
    SerializableStuff::registry everyTag;
    // With a maker registered for each type used here, a missing entry can't be put down to an
    // unknown tag. The key alone must decide.
    everyTag.RegisterSerializableFactory("QZdest", destinationMaker(&log));
    everyTag.RegisterSerializableFactory("QZme", messageMaker(node.attachmentsFolder(), &log));
    const auto settings = std::make_shared<myFactory>();
    for (const std::string& tag : myFactory::tags())
        everyTag.RegisterSerializableFactory(tag, settings);

    aHash names;
    // OXnameList accepts the QZdest under "ann" and refuses the message under "bob", though both
    // are entries of the same table.
    peerObjects::readHashText(&log, messageKey::OXnameList, names, hashText, "test", everyTag);
    EXPECT_EQ(keysOf(names), (std::vector<std::string>{"ann", "useUDPscan"}));
    EXPECT_TRUE(names.get("ann").objectAs<QZdestination>());

    aHash prefs;
    // Under OXprefs the text attributes stay, while the receiving action, the folder and the
    // person are dropped.
    peerObjects::readHashText(&log, messageKey::OXprefs, prefs, hashText, "test", everyTag);
    EXPECT_EQ(keysOf(prefs), (std::vector<std::string>{"style", "useUDPscan"}));
    EXPECT_TRUE(prefs.get("style").objectAs<TextAttributes>());

    // OXnet accepts none of these objects, so just the plain value remains.
    aHash networking;
    peerObjects::readHashText(&log, messageKey::OXnet, networking, hashText, "test", everyTag);
    EXPECT_EQ(keysOf(networking), (std::vector<std::string>{"useUDPscan"}));

    EXPECT_TRUE(log.holds("dropped an object of type \"QZme\" that a peer sent under \"OXnameList\""));
    EXPECT_TRUE(log.holds("dropped an object of type \"QZdest\" that a peer sent under \"OXnet\""));
    EXPECT_TRUE(log.holds("dropped an object of type \"receivingActionFT\" that a peer sent under \"OXprefs\""));
    EXPECT_TRUE(nothingReported());
}

TEST_F(PeerObjectsTest, APeersCatalogHasAtMostItsCapOfEntries)
{
    std::string entries = "count.1";
    // "count.1" is itself an entry, so the loop starts at 1 to end exactly at the cap. With a cap
    // of 3 the text would be "count.1:1.:2.".
    for (std::size_t i = 1; i < attachmentsCatalog::maxEntriesFromPeer; ++i)
        entries += ":" + std::to_string(i) + ".";
    QZmessage message(&log);
    message.decodeAndSetFromPeer(messageKey::encsCat, entries);
    const auto catalog = message.get(messageKey::encsCat).objectAs<attachmentsCatalog>();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(static_cast<std::size_t>(catalog->catalog->count()), attachmentsCatalog::maxEntriesFromPeer);

    QZmessage tooMany(&log);
    // One entry over the cap refuses the whole catalog. It is not cut down to the cap, so the key
    // stays undefined.
    tooMany.decodeAndSetFromPeer(messageKey::encsCat, entries + ":x.");
    EXPECT_FALSE(tooMany.defined(messageKey::encsCat));
    EXPECT_TRUE(log.holds("entries"));
    // The message store reads back what its own attacher wrote.
    QZmessage stored(&log);
    stored.decodeAndSet(messageKey::encsCat, entries + ":x.");
    EXPECT_TRUE(stored.defined(messageKey::encsCat));
}

TEST_F(PeerObjectsTest, KeysAndTypeTagsCompareIgnoringCase)
{
    // The first argument is the key and the second the type tag. The answer depends on the pair:
    // QZdest passes under the name list's key but not under "to".
    EXPECT_TRUE(peerObjects::mayCarry("oxnamelist", "qzDEST"));
    EXPECT_FALSE(peerObjects::mayCarry("OXnameList", "QZme"));
    EXPECT_FALSE(peerObjects::mayCarry("to", "QZdest"));

    // A type tag of megabytes shows as its beginning in the log.
    QZmessage message(&log);
    // The tag is 1,048,576 letters long. The logged size counts the tag alone, without the leading
    // "o" or the ".x", and the limit on the whole log's length shows that the tag itself was cut.
    message.decodeAndSetFromPeer("note", "o" + std::string(1 << 20, 'Q') + ".x");
    EXPECT_FALSE(message.defined("note"));
    EXPECT_TRUE(log.holds("(1048576 bytes)"));
    EXPECT_LT(log.text().size(), 1000u);
}

} // namespace
