// The scan-range edit window's logic: what it shows of a range, which input
// OK accepts or refuses (with which alert and which field to mend), and the
// range it writes back.
#include "ui/dialogs/scanrangeedit.h"

#include "support/testapplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloq {
namespace {

using testing::TestApplication;

// Goes through unserialize so the tests start from the stored text form. A text that doesn't parse
// is recorded as a failure but doesn't stop the caller, which goes on with whatever the range then
// holds.
IPscanRange rangeOf(const std::string& text)
{
    IPscanRange range;
    EXPECT_TRUE(range.unserialize(text)) << text;
    return range;
}

TEST(ScanRangeEdit, ShowsTheRangeWithTheEndFieldEnabledOnlyForARangeOfAddresses)
{
    struct Case {
        const char* range;
        const char* address;
        bool rangeOn;
        const char* rangeEnd;
    };
    // In the second row first and last are both 7, which counts as one address: Range is off, yet
    // the end field still holds "7" and isn't blank.
    for (const Case& c : {Case{"192.168.1.10-20:3548:t=Office", "192.168.1.10", true, "20"},
                          Case{"10.0.0.7-7:3548:f=", "10.0.0.7", false, "7"}}) {
        const IPscanRange range = rangeOf(c.range);
        const ScanRangeEdit edit(range);
        EXPECT_EQ(edit.address, c.address) << c.range;
        EXPECT_EQ(edit.rangeOn, c.rangeOn) << c.range;
        EXPECT_EQ(edit.rangeEndEnabled(), c.rangeOn) << c.range;
        EXPECT_EQ(edit.rangeEnd, c.rangeEnd) << c.range;
        EXPECT_EQ(edit.active, range.active) << c.range;
        EXPECT_EQ(edit.comment, range.userComment) << c.range;
    }
}

// Input typed over the range 192.168.1.10-10:3548:t=, OK pressed once.
struct Input {
    const char* what;
    std::string address;
    bool rangeOn;
    std::string rangeEnd;
    std::string comment = "";
    bool active = true;
    std::vector<std::string> taken = {};
};

TEST(ScanRangeEdit, OkAcceptsAndWritesTheRange)
{
    struct Case {
        Input input;
        const char* written;
    };
    for (const Case& c : {
             Case{{"a single address", "192.168.1.10", false, "10"}, "192.168.1.10-10:3548:t="},
             Case{{"Range off ignores the end field", "192.168.1.10", false, "99"}, "192.168.1.10-10:3548:t="},
             Case{{"a range", "192.168.2.1", true, "254", "Office", false}, "192.168.2.1-254:3548:f=Office"},
             Case{{"an end equal to the start", "10.0.0.7", true, "7"}, "10.0.0.7-7:3548:t="},
             Case{{"Range on with an empty end is one address", "192.168.1.10", true, ""}, "192.168.1.10-10:3548:t="},
             Case{{"more than four numbers are cut to four", "10.1.1.1.5", false, ""}, "10.1.1.1-1:3548:t="},
             Case{{"leading zeros stay in the prefix", "010.001.001.005", true, "0009"}, "010.001.001.5-9:3548:t="},
             Case{{"the comment keeps : = - as typed", "10.0.0.1", false, "", "a:b=c-d"}, "10.0.0.1-1:3548:t=a:b=c-d"},
             Case{{"a comma cannot cut the comment", "10.0.0.1", false, "", "Office, 2nd floor,"},
                  "10.0.0.1-1:3548:t=Office 2nd floor"},
             Case{{"another row's text for a range of it is free", "10.0.0.5", true, "6", "", true, {"10.0.0.5"}},
                  "10.0.0.5-6:3548:t="},
         }) {
        // A new application per row starts with no message boxes, so an alert is counted only for
        // the row that raised it.
        TestApplication app;
        IPscanRange range = rangeOf("192.168.1.10-10:3548:t=");
        ScanRangeEdit edit(range, {c.input.taken.begin(), c.input.taken.end()});
        edit.address = c.input.address;
        edit.rangeOn = c.input.rangeOn;
        edit.rangeEnd = c.input.rangeEnd;
        edit.comment = c.input.comment;
        edit.active = c.input.active;

        ASSERT_TRUE(edit.ok_but_Action()) << c.input.what;
        EXPECT_EQ(edit.refusedField(), ScanRangeEdit::field::none) << c.input.what;
        EXPECT_TRUE(app.messageBoxes.empty()) << c.input.what;
        // Input has no port, so the 3548 in every expected text is the one the starting range
        // held.
        edit.writeTo(range);
        EXPECT_EQ(range.serialize(), c.written) << c.input.what;
    }
}

TEST(ScanRangeEdit, OkRefusesWithAnAlertAndNamesTheFieldToMend)
{
    using field = ScanRangeEdit::field;
    // Each row expects exactly one alert and one field to mend.
    struct Case {
        Input input;
        field mend;
        const char* alert;
    };
    const char* const badAddress =
        "Invalid IP address\n\nIP addresses consist of four numbers separated by dots, e.g. 192.168.1.1";
    for (const Case& c : {
             Case{{"a fourth number above 255", "192.168.1.300", false, ""}, field::address, badAddress},
             Case{{"a first number above 255", "300.1.1.1", false, ""}, field::address, badAddress},
             Case{{"three numbers", "192.168.1", false, ""}, field::address, badAddress},
             Case{{"an empty address", "", false, ""}, field::address, badAddress},
             Case{{"an end above 255", "192.168.1.10", true, "300"},
                  field::rangeEnd,
                  "The IP range number must be between 0 and 255"},
             Case{{"an end below the start", "192.168.1.10", true, "5"},
                  field::rangeEnd,
                  "The last number of the range must not be below its first"},
             Case{{"the text of another row", "10.0.0.5", false, "", "", true, {"10.0.0.5"}},
                  field::address,
                  "Another range already has the address 10.0.0.5"},
             Case{{"the range text of another row", "10.0.0.5", true, "9", "", true, {"10.0.0.5-9"}},
                  field::address,
                  "Another range already has the address 10.0.0.5-9"},
         }) {
        TestApplication app;
        const IPscanRange range = rangeOf("192.168.1.10-10:3548:t=");
        ScanRangeEdit edit(range, {c.input.taken.begin(), c.input.taken.end()});
        edit.address = c.input.address;
        edit.rangeOn = c.input.rangeOn;
        // The comment and the active flag aren't copied, since no refusal here depends on them.
        edit.rangeEnd = c.input.rangeEnd;

        EXPECT_FALSE(edit.ok_but_Action()) << c.input.what;
        EXPECT_EQ(edit.refusedField(), c.mend) << c.input.what;
        // Must stop the test on a wrong count, because the next line reads the first entry.
        ASSERT_EQ(app.messageBoxes.size(), 1u) << c.input.what;
        // rfind from position 0 can only match at the very start, so this is a prefix test: the
        // alert may go on after the expected text.
        EXPECT_EQ(app.messageBoxes[0].rfind(c.alert, 0), 0u) << c.input.what << ": " << app.messageBoxes[0];
        // A refused OK leaves the input as typed.
        EXPECT_EQ(edit.address, c.input.address) << c.input.what;
        EXPECT_EQ(edit.rangeEnd, c.input.rangeEnd) << c.input.what;
    }
}

TEST(ScanRangeEdit, TheHiddenPortIsNeverCheckedAndIsCarriedThrough)
{
    // Both ends of the port range, 0 and 65535, have to pass OK without an alert.
    for (const char* stored : {"10.0.0.1-1:80:t=", "10.0.0.1-1:0:t=", "10.0.0.1-1:65535:t="}) {
        TestApplication app;
        IPscanRange range = rangeOf(stored);
        ScanRangeEdit edit(range);
        // The changed comment proves that writeTo really wrote; without it, an unchanged port
        // could also come from a write that did nothing.
        edit.comment = "checked";

        ASSERT_TRUE(edit.ok_but_Action()) << stored;
        EXPECT_TRUE(app.messageBoxes.empty()) << stored;
        // Read before writeTo, which changes this same range; read afterwards, the port would be
        // compared with itself.
        const std::int32_t port = range.port;
        edit.writeTo(range);
        EXPECT_EQ(range.port, port) << stored;
        EXPECT_EQ(range.userComment, "checked") << stored;
    }
}

// The same edit object is used for both presses, so a refusal must not block a later OK.
TEST(ScanRangeEdit, AMendedInputPassesOnTheNextOk)
{
    TestApplication app;
    IPscanRange range = rangeOf("192.168.1.10-10:3548:t=");
    ScanRangeEdit edit(range);
    edit.rangeOn = true;
    edit.rangeEnd = "5";
    ASSERT_FALSE(edit.ok_but_Action());
    // The refused OK has not touched the range either: the end is still 10, not 5.
    EXPECT_EQ(range.serialize(), "192.168.1.10-10:3548:t=");

    edit.rangeEnd = "50";
    ASSERT_TRUE(edit.ok_but_Action());
    edit.writeTo(range);
    EXPECT_EQ(range.serialize(), "192.168.1.10-50:3548:t=");
}

TEST(ScanRangeEdit, AddressTextsAndNumberFields)
{
    IPscanRange range;
    // The prefix ends with its dot, because the first number is put straight after it.
    range.prefix = "192.168.1.";
    range.ipstart = 1;
    range.ipend = 254;
    range.port = 3548;
    EXPECT_EQ(makeAddress(range), "192.168.1.1-254");
    // With first and last equal, the text drops the "-1" and names a single address.
    range.ipend = 1;
    EXPECT_EQ(makeAddress(range), "192.168.1.1");

    struct Case {
        const char* text;
        std::int32_t number;
    };
    // 2147483647 is the largest 32-bit signed value. One more gives 0 instead of wrapping to a
    // negative number, and so does a text too long even for 64 bits. An empty field also gives 0,
    // so the result alone can't tell it from a typed "0".
    for (const Case& c : {Case{"", 0}, Case{"0", 0}, Case{"007", 7}, Case{"50", 50}, Case{"2147483647", 2147483647},
                          Case{"2147483648", 0}, Case{"99999999999999999999", 0}})
        EXPECT_EQ(fieldNumber(c.text), c.number) << c.text;
}

} // namespace
} // namespace velloq
