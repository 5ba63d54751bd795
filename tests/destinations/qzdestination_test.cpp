// The destination record: its 14-field text form, which the list file and
// the name lists between nodes carry, so every node must read what any other
// wrote; its data pairs and its copy.
#include "destinations/qzdestination.h"
#include "foundation/serializable.h"

#include "support/destinationsfixture.h"
#include "support/peakmemory.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

using RecordTest = testing::DestinationsTest;

// Gives every stored field a value that differs from an empty record's, so a field lost or swapped
// on the way shows up. The constructor takes name, platform, version, flags, the time last seen by
// anyone and the log, in that order.
QZdestinationRef fullRecord(logger* log = nullptr)
{
    auto record = std::make_shared<QZdestination>("ann", "mac", "2.0", "s", 3000.0, log);
    record->nickname = "Annie";
    // Holds the characters the text form must change: a TAB, which would otherwise end the field,
    // a line break, and a backslash, which marks escapes.
    record->userComments = "a\tb\r\nc\\d";
    record->TCPIPdest->ipAddr = "127.0.0.2";
    record->TCPIPdest->available = true;
    record->displayColor = Color{12, 34, 56};
    record->lastTimeSeenByMe = 2000;
    // The expected text lists s before h, the order in which they are set here.
    record->setData("s", "office");
    record->setData("h", "1");
    return record;
}

// A blank target for unserialize: whatever it holds afterwards came from the text. It has no data
// table until a pair is set or read.
QZdestinationRef emptyRecord()
{
    return std::make_shared<QZdestination>("", "", "", "", 0, nullptr);
}

TEST_F(RecordTest, WritesFourteenFieldsAndReadsThemBack)
{
    auto record = fullRecord();
    record->index = 7;

    const std::string text = record->serialize();
    // The fields in order: name, nickname, comments, address, three colour components, platform,
    // version, time last seen by this node, flags, data pairs, available mark, time last seen by
    // anyone. Other nodes read them by position, so the order is fixed.
    EXPECT_EQ(text, "ann\tAnnie\ta    b\\nc\\\\d\t127.0.0.2\t12\t34\t56\tmac\t2.0\t2000\ts\ts=office|h=1\t1\t3000");

    auto read = emptyRecord();
    ASSERT_TRUE(read->unserialize(text));
    // Writing what was read must give the same text again: the TAB is lost on the first writing,
    // and after that nothing changes any more.
    EXPECT_EQ(read->serialize(), text);
    EXPECT_EQ(read->name, "ann");
    EXPECT_EQ(read->nickname, "Annie");
    EXPECT_EQ(read->userComments, "a    b\r\nc\\d") << "a TAB in the comments becomes four blanks";
    EXPECT_EQ(read->TCPIPdest->ipAddr, "127.0.0.2");
    EXPECT_TRUE(read->TCPIPdest->available);
    EXPECT_EQ(read->displayColor, (Color{12, 34, 56}));
    EXPECT_EQ(read->platform, "mac");
    EXPECT_EQ(read->version, "2.0");
    EXPECT_EQ(read->lastTimeSeenByMe, 2000);
    EXPECT_EQ(read->flags, "s");
    EXPECT_EQ(read->getData("s"), "office");
    EXPECT_EQ(read->getData("h"), "1");
    EXPECT_EQ(read->lastTimeSeenByAnyone, 3000);
    EXPECT_EQ(read->index, 0) << "the list-box row is never stored";
    EXPECT_TRUE(read->isAvailable());
}

TEST_F(RecordTest, StoredAsATypedValueWithTheWholeTextEscapedOnceMore)
{
    auto record = fullRecord();
    const std::string line = SerializableStuff::serializeToString(record);
    EXPECT_EQ(line.substr(0, 8), "oQZdest.");
    // Each backslash of the record's own text is doubled by the typed form: the one before the n
    // becomes two, and the two before the d become four.
    EXPECT_NE(line.find("a    b\\\\nc\\\\\\\\d"), std::string::npos) << "the comments are escaped twice: " << line;

    Variant back;
    const serializableFactoryRef maker = destinationMaker(nullptr);
    // The typed line carries a two-character ending that is not part of the value, so it is cut
    // off first. The maker supplies the empty record that the text is then read into.
    ASSERT_TRUE(SerializableStuff::typedStringToVariant(line.substr(0, line.size() - 2), back, nullptr, maker.get()));
    auto read = back.objectAs<QZdestination>();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->serialize(), record->serialize());
}

TEST_F(RecordTest, ShortTextsKeepWhatTheyDoNotHold)
{
    // Unknown last-seen time and no data: the text ends with the TAB after field 13.
    auto unseen = std::make_shared<QZdestination>("bob", "", "", "", 0, &log);
    // Thirteen TABs make fourteen fields, the last of them empty. The colour, the time last seen
    // by this node and the available mark are written as 0, not left empty.
    EXPECT_EQ(unseen->serialize(), "bob\t\t\t\t0\t0\t0\t\t\t0\t\t\t0\t");
    unseen->lastTimeSeenByAnyone = -5;
    EXPECT_EQ(unseen->serialize().back(), '\t') << "a negative time is not written either";

    auto record = fullRecord();
    ASSERT_TRUE(record->unserialize(unseen->serialize()));
    EXPECT_EQ(record->lastTimeSeenByAnyone, 3000);
    EXPECT_EQ(record->TCPIPdest->ipAddr, "127.0.0.2") << "an empty address field keeps the address";
    EXPECT_EQ(record->getData("s"), "office") << "an empty data field keeps the data";
    // The available mark has no rule that keeps the old value: field 13 is there and holds 0, so
    // the mark set by fullRecord is cleared.
    EXPECT_FALSE(record->TCPIPdest->available);

    auto fresh = emptyRecord();
    ASSERT_TRUE(fresh->unserialize(unseen->serialize()));
    EXPECT_FALSE(fresh->data) << "no data stays no data";

    auto eleven = fullRecord();
    // Eleven fields are the fewest a reader takes. The empty and the x component of the colour
    // both read as 0, while the data, the mark and the last time, being absent, stay as they were.
    ASSERT_TRUE(eleven->unserialize("cy\t\t\t\t1\t\tx\tlinux\t3\t0\ts"));
    EXPECT_EQ(eleven->name, "cy");
    EXPECT_EQ(eleven->displayColor, (Color{1, 0, 0}));
    EXPECT_TRUE(eleven->TCPIPdest->available) << "eleven fields leave availability alone";
    EXPECT_EQ(eleven->getData("h"), "1");
    EXPECT_EQ(eleven->lastTimeSeenByAnyone, 3000);

    auto ten = fullRecord();
    const std::string before = ten->serialize();
    // One field fewer is refused before anything is taken over: the name stays ann and does not
    // become cy.
    EXPECT_FALSE(ten->unserialize("cy\t\t\t\t1\t2\t3\tlinux\t3\t0"));
    EXPECT_EQ(ten->serialize(), before);
}

TEST_F(RecordTest, OnlyAOneInFieldThirteenMarksAvailable)
{
    const std::pair<const char*, bool> cases[] = {
        {"ann\t\t\t\t0\t0\t0\t\t\t0\t\t\t1\t", true},
        {"ann\t\t\t\t0\t0\t0\t\t\t0\t\t\t0\t", false},
        {"ann\t\t\t\t0\t0\t0\t\t\t0\t\t\tyes\t", false},
        {"ann\t\t\t\t0\t0\t0\t\t\t0\t\t\t\t5", false},
    };
    for (const auto& [text, available] : cases) {
        // fullRecord starts out available, so each false case shows that the field clears the
        // mark. In the last case field 13 is empty and the 5 belongs to field 14, so it must not
        // be taken for the mark.
        auto record = fullRecord();
        ASSERT_TRUE(record->unserialize(text)) << text;
        EXPECT_EQ(record->TCPIPdest->available, available) << text;
    }
}

TEST_F(RecordTest, DataAndColourFieldsAreReadLeniently)
{
    auto record = emptyRecord();
    // Of the four pieces, junk has no equals sign and is dropped, which leaves three. The last is
    // split at its first equals sign, so k holds a=b.
    ASSERT_TRUE(record->unserialize("ann\t\t\t\t12\t\tzz\t\t\t0\t\ts=office|h=1|junk|k=a=b\t2\t"));
    EXPECT_EQ(record->displayColor, (Color{12, 0, 0}));
    ASSERT_TRUE(record->data);
    EXPECT_EQ(record->data->count(), 3);
    EXPECT_EQ(record->getData("s"), "office");
    EXPECT_EQ(record->getData("h"), "1");
    EXPECT_EQ(record->getData("k"), "a=b");

    // 300 is lowered to 255, -4 is raised to 0, and 7.9 loses its fraction instead of rounding to
    // 8.
    ASSERT_TRUE(record->unserialize("ann\t\t\t\t300\t-4\t7.9\t\t\tnever\t\t"));
    EXPECT_EQ(record->displayColor, (Color{255, 0, 7})) << "components are brought into 0 to 255, whole";
    EXPECT_EQ(record->lastTimeSeenByMe, 0) << "a time that is no number reads as 0";
}

// A 13-field record text with the fields that peers announce.
std::string recordText(const std::string& name, const std::string& nickname, const std::string& address,
                       const std::string& platform, const std::string& version, const std::string& flags,
                       const std::string& data)
{
    // Comments, colour and the time last seen by this node have fixed values. The text stops after
    // the available mark, so a caller adds field 14 by appending a TAB and a value.
    return name + "\t" + nickname + "\t\t" + address + "\t0\t0\t0\t" + platform + "\t" + version + "\t0\t" + flags
           + "\t" + data + "\t1";
}

TEST_F(RecordTest, RefusesATextWhoseFieldsAPeerCouldNotAnnounce)
{
    // A harmless text of the same shape must be accepted first; otherwise the refusals below could
    // come from the shape and not from the one bad field.
    auto fine = emptyRecord();
    ASSERT_TRUE(fine->unserialize(recordText("ann", "Annie", "127.0.0.2", "mac", "2.0", "s", "s=hub")));

    // Such a text can arrive in another node's name list, already unescaped.
    const std::string hostile[] = {
        recordText("ann\r\nbob", "", "", "", "", "", ""), // a line break in the name
        recordText("ann;bob", "", "", "", "", "", ""), // a name-list separator in the name
        recordText(std::string(256, 'a'), "", "", "", "", "", ""), // an over-long name
        recordText("ann", "An\x01nie", "", "", "", "", ""), // a control byte in the nickname
        recordText("ann", "", "127.0.0.2\x7f", "", "", "", ""), // DEL in the address
        recordText("ann", "", "", "mac\n", "", "", ""), // an LF in the platform
        recordText("ann", "", "", "", "2.0\r", "", ""), // a CR in the version
        recordText("ann", "", "", "", std::string(256, '1'), "", ""), // an over-long version
        recordText("ann", "", "", "", "", "s\x1b", ""), // ESC in the flags
        recordText("ann", "", "", "", "", "", "s=of\rfice"), // a CR in a data value
        recordText("ann", "", "", "", "", "", "\x02=1"), // a control byte in a data key
        recordText("", "", "", "", "", "", ""), // no name
        recordText("ann", "", "", "", "", "", std::string(64, '|')), // more data pairs than a record keeps
    };
    // The last text is 64 bars, thus 65 empty pieces: the limit counts pieces, even those that
    // would not make a pair.
    for (const std::string& text : hostile) {
        auto record = fullRecord(&log);
        // A bad field late in the text, such as the data, must not leave earlier fields already
        // changed, so the whole record is compared before and after.
        const std::string before = record->serialize();
        EXPECT_FALSE(record->unserialize(text)) << text;
        EXPECT_EQ(record->serialize(), before) << text;
    }
    EXPECT_TRUE(log.holds("a person's record is refused"));
    EXPECT_TRUE(nothingReported());
}

TEST_F(RecordTest, ReadingStopsAtTheFourteenthField)
{
    // Fields after the fourteenth are ignored, and never split off: a text
    // of nothing but TABs costs the reader no more than its own size.
    auto record = fullRecord();
    // recordText gives thirteen fields, so 4000 is the fourteenth, and the two words after it are
    // ignored.
    ASSERT_TRUE(record->unserialize(recordText("bob", "", "", "", "", "", "") + "\t4000\textra\tfields"));
    EXPECT_EQ(record->name, "bob");
    EXPECT_EQ(record->lastTimeSeenByAnyone, 4000);

    const std::string tabs = "cy" + std::string(16 << 20, '\t');
    // Measured from here, after the 16 MiB text exists, so the text itself is not counted. The
    // limit of 8 MiB is half its size, so even one full copy of it would fail, and a list of its
    // sixteen million fields far more so.
    const testing::PeakGrowth growth;
    auto fromTabs = emptyRecord();
    ASSERT_TRUE(fromTabs->unserialize(tabs));
    EXPECT_EQ(fromTabs->name, "cy");
    EXPECT_LT(growth.mebibytes(), 8);

    // 64 data pairs are the most a record holds.
    std::string pairs;
    for (int i = 0; i < 65; ++i)
        pairs += (i ? "|" : "") + std::to_string(i) + "=x";
    auto many = emptyRecord();
    EXPECT_FALSE(many->unserialize(recordText("dan", "", "", "", "", "", pairs)));
    // Cuts the last bar and the pair 64=x after it, which leaves the 64 pairs numbered 0 to 63.
    pairs.resize(pairs.rfind('|'));
    ASSERT_TRUE(many->unserialize(recordText("dan", "", "", "", "", "", pairs)));
    EXPECT_EQ(many->data->count(), 64);
}

// A record holds no more data pairs than a reader takes: a new key on a full
// record is refused, a key it holds still changes, and every reader, of this
// build and of earlier ones, takes what it writes.
TEST_F(RecordTest, AFullRecordTakesNoNewKeyAndStaysReadable)
{
    auto record = emptyRecord();
    record->name = "dan";
    for (std::size_t i = 0; i < QZdestination::maxDataPairs; ++i)
        ASSERT_TRUE(record->setData("k" + std::to_string(i), "x")) << i;
    EXPECT_FALSE(record->setData("inUseAt", "3900000000"));
    EXPECT_EQ(record->getData("inUseAt"), "");
    EXPECT_TRUE(record->setData("K0", "y")) << "a key it holds, in any case";
    EXPECT_EQ(record->getData("k0"), "y");
    auto read = emptyRecord();
    ASSERT_TRUE(read->unserialize(record->serialize()));
    EXPECT_EQ(read->data->count(), static_cast<int>(QZdestination::maxDataPairs));
    // Removing a pair frees its place, so the key refused above now fits.
    record->removeData("k1");
    EXPECT_TRUE(record->setData("inUseAt", "3900000000"));
}

TEST_F(RecordTest, TouchSetsBothTimes)
{
    auto record = emptyRecord();
    record->touch(4321);
    const std::string text = record->serialize();
    EXPECT_NE(text.find("\t4321\t"), std::string::npos);
    // The last field has no TAB after it, so the search above can match just the time last seen by
    // this node, and this checks the other one.
    EXPECT_EQ(text.substr(text.size() - 5), "\t4321");
}

TEST_F(RecordTest, AvailableNeedsAnAddressAndASightingWhileTheStatusLooksAtTheMarkAlone)
{
    auto record = fullRecord();
    record->lastTimeSeenByMe = 0;
    EXPECT_FALSE(record->isAvailable()) << "known only through another node";
    EXPECT_EQ(record->getStatus(), "1");
    // The sighting is put back, so that the missing address alone makes the record unavailable.
    record->lastTimeSeenByMe = 2000;
    record->TCPIPdest->ipAddr.clear();
    EXPECT_FALSE(record->isAvailable());
    record->TCPIPdest->available = false;
    EXPECT_EQ(record->getStatus(), "2");
}

TEST_F(RecordTest, ACopySharesNothing)
{
    auto plain = std::make_shared<QZdestination>("bob", "linux", "1.0", "", 0, &log);
    plain->TCPIPdest->ipAddr = "127.0.0.3";
    QZdestination copy(*plain);
    EXPECT_EQ(copy.serialize(), plain->serialize());
    // The source has no data table, so the copy must make its own here and leave the source
    // without one.
    copy.setData("h", "1");
    copy.TCPIPdest->available = true;
    EXPECT_FALSE(plain->data);
    EXPECT_FALSE(plain->TCPIPdest->available);

    auto full = fullRecord();
    full->index = 4;
    QZdestination second(*full);
    EXPECT_EQ(second.serialize(), full->serialize());
    // The list-box row belongs to the one record shown there, so a copy starts at 0 and not at 4.
    EXPECT_EQ(second.index, 0);
    second.removeData("s");
    EXPECT_EQ(full->getData("s"), "office");
}

TEST_F(RecordTest, DataPairs)
{
    auto record = emptyRecord();
    EXPECT_EQ(record->getData("s"), "");
    // Reading, removing and clearing must all cope with a record that has no data table, and must
    // not create one.
    record->removeData("s");
    record->clearData();
    EXPECT_FALSE(record->data);

    record->setData("h", "1");
    // Keys ignore case, so this changes h and adds no second key. Setting an empty value is not a
    // removal: getData gives an empty string for both, and only hasKey tells them apart.
    record->setData("H", "");
    ASSERT_TRUE(record->data);
    EXPECT_TRUE(record->data->hasKey("h")) << "an empty value keeps the key";
    EXPECT_EQ(record->getData("h"), "");
    record->removeData("h");
    // Removing the last pair leaves an empty table, whereas clearData below drops the table
    // itself.
    EXPECT_EQ(record->data->count(), 0);
    record->setData("s", "hub");
    record->clearData();
    EXPECT_FALSE(record->data);
}

} // namespace
} // namespace velloq
