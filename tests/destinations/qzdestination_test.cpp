// The destination record's text form: 14 TAB-separated fields that the list
// file and the name lists between nodes carry, so every node must read what
// any other wrote.
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

QZdestinationRef fullRecord()
{
    auto record = std::make_shared<QZdestination>("ann", "mac", "2.0", "s", 3000.0);
    record->nickname = "Annie";
    record->userComments = "a\tb\r\nc\\d";
    record->TCPIPdest->ipAddr = "127.0.0.2";
    record->TCPIPdest->available = true;
    record->displayColor = Color{12, 34, 56};
    record->lastTimeSeenByMe = 2000;
    record->data = std::make_shared<Dictionary>();
    record->data->setValue("s", "office");
    record->data->setValue("h", "1");
    return record;
}

TEST(DestinationRecord, WritesFourteenFieldsAndReadsThemBack)
{
    auto record = fullRecord();

    const std::string text = record->serialize();
    EXPECT_EQ(text, "ann\tAnnie\ta    b\\nc\\\\d\t127.0.0.2\t12\t34\t56\tmac\t2.0\t2000\ts\ts=office|h=1\t1\t3000");

    QZdestination copy("", "", "", "", 0);
    ASSERT_TRUE(copy.unserialize(text));
    EXPECT_EQ(copy.serialize(), text);
    EXPECT_EQ(copy.userComments, "a    b\r\nc\\d") << "a TAB in the comments becomes four blanks";
    EXPECT_TRUE(copy.isAvailable());
}

TEST(DestinationRecord, ShortTextsKeepWhatTheyDoNotHold)
{
    auto record = fullRecord();
    // Unknown last-seen time: the text ends with the TAB after field 13.
    auto unseen = std::make_shared<QZdestination>("bob", "", "", "", 0);
    EXPECT_EQ(unseen->serialize().substr(unseen->serialize().size() - 3), "\t0\t");

    ASSERT_TRUE(record->unserialize(unseen->serialize()));
    EXPECT_EQ(record->lastTimeSeenByAnyone, 3000);
    EXPECT_EQ(record->TCPIPdest->ipAddr, "127.0.0.2") << "an empty address field keeps the address";
    EXPECT_EQ(record->data->count(), 2) << "an empty data field keeps the data";
    EXPECT_FALSE(record->TCPIPdest->available);

    auto eleven = fullRecord();
    ASSERT_TRUE(eleven->unserialize("cy\t\t\t\t1\t\tx\tlinux\t3\t0\ts"));
    EXPECT_EQ(eleven->name, "cy");
    EXPECT_EQ(eleven->displayColor, (Color{1, 0, 0}));
    EXPECT_TRUE(eleven->TCPIPdest->available) << "eleven fields leave availability alone";

    auto ten = fullRecord();
    EXPECT_FALSE(ten->unserialize("cy\t\t\t\t1\t2\t3\tlinux\t3\t0"));
    EXPECT_EQ(ten->name, "ann");
}

TEST(DestinationRecord, DataAndColourFieldsAreReadLeniently)
{
    QZdestination record("", "", "", "", 0);
    ASSERT_TRUE(record.unserialize("ann\t\t\t\t300\t-4\tzz\t\t\t0\t\ts=office|h=1|junk|k=a=b\t2\t"));
    EXPECT_EQ(record.displayColor, (Color{255, 0, 0}));
    ASSERT_TRUE(record.data);
    EXPECT_EQ(record.data->count(), 3);
    EXPECT_EQ(record.data->value("k"), Variant("a=b"));
    EXPECT_FALSE(record.TCPIPdest->available) << "only \"1\" marks a person available";
}

TEST(DestinationList, AvailableOnlyForAKnownReachablePerson)
{
    testing::TestApplication application;
    testing::ScratchFolder scratch;
    QZdestinationList people(std::make_shared<FolderItem>(scratch / "users"));
    auto ann = fullRecord();
    people.set("ann", ann);

    EXPECT_TRUE(people.isAvailable("ANN"));
    EXPECT_FALSE(people.isAvailable("bob"));
    ann->lastTimeSeenByMe = 0;
    EXPECT_FALSE(people.isAvailable("ann")) << "known only through another node";
}

} // namespace
} // namespace velloq
