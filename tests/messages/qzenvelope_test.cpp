/*
 * Checks how envelopes are derived from messages and how they are written as text and read again.
 * Subjects come from the message text; id, date, person, enclosures, flags and icon come from the
 * message's keys. The stored form is nine typed lines, each ended by CRLF, with the icon's hex
 * text behind them. Envelopes share the fixture's picture store, so equal icon texts can be
 * compared as pictures, and the fixture's log shows what could not be read.
 */
#include "bundle/attachmentscatalog.h"
#include "foundation/serializable.h"
#include "messages/fileiconutilities.h"
#include "messages/messagekeys.h"
#include "messages/qzenvelope.h"
#include "messages/qzenvelopestuff.h"
#include "messages/qzmessage.h"
#include "support/messagesfixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace velloq;

namespace {

const std::string CRLF = "\r\n";

using QZenvelopeTest = velloq::testing::MessagesTest;

std::string subjectOf(const std::string& messageText)
{
    QZmessage message;
    message.set(messageKey::text, messageText);
    return QZenvelopeStuff::envelopeGetSubject(message);
}

TEST(EnvelopeSubject, FirstLineWithoutThePrefix)
{
    const std::string line200(200, 'w');
    struct Case {
        std::string text;
        std::string subject;
    };
    // The prefix counts in either case but only at the very start, and blanks after it are dropped
    // while a TAB stays. A CR ends the first line, an LF does not. A line of 200 characters that a
    // CR ends is kept whole; with no CR, or with the CR at the very start, the subject is the
    // first 127 characters of the text.
    const Case cases[] = {
        {"subject:   Hello\rsecond line", "Hello"},
        {"SUBJECT:Hello", "Hello"},
        {" Subject: Hello\rmore", " Subject: Hello"},
        {"Subject:\tHello", "\tHello"},
        {line200 + "\rmore", line200},
        {line200, line200.substr(0, 127)},
        {"\r" + line200, ("\r" + line200).substr(0, 127)},
        {"one\ntwo\n" + line200, ("one\ntwo\n" + line200).substr(0, 127)},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(subjectOf(c.text), c.subject) << c.text;
}

TEST(EnvelopeSubject, LimitCountsCharactersNotBytes)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "é";
    // Each "é" is two bytes in UTF-8, so 127 characters make 254 bytes.
    EXPECT_EQ(subjectOf(text).size(), 127u * 2);
}

TEST_F(QZenvelopeTest, EnvelopeTextIsNineLinesAndReadsBack)
{
    QZenvelope envelope("m1", "bob", 3'900'000'000.7, "Hello", 2, true, pictures, &log);
    envelope.enclosures = 3;
    envelope.setFlag("p");
    const std::string text = envelope.serialize();
    // The letter before each value tells its kind. The lines hold id, date, folder, subject,
    // person, status, sentByMe, enclosures and flags, in that order; the date is rounded to a
    // whole number, 3900000000.7 to 3900000001.
    EXPECT_EQ(text, "sm1" + CRLF + "f3900000001" + CRLF + "i2" + CRLF + "sHello" + CRLF + "sbob" + CRLF + "s0" + CRLF
                        + "bt" + CRLF + "i3" + CRLF + "sp" + CRLF);

    QZenvelope read(pictures, &log);
    ASSERT_TRUE(read.unserialize(text));
    EXPECT_EQ(read.id, "m1");
    EXPECT_EQ(read.date, 3'900'000'001.0);
    EXPECT_EQ(read.folderID, 2);
    EXPECT_EQ(read.subject, "Hello");
    EXPECT_EQ(read.who, "bob");
    EXPECT_EQ(read.status, envelopeStatusReceived);
    EXPECT_TRUE(read.sentByMe);
    EXPECT_EQ(read.enclosures, 3);
    EXPECT_EQ(read.flags, "p");
    EXPECT_FALSE(read.icon);
}

TEST_F(QZenvelopeTest, IconTravelsAsHexTextAfterTheNineLines)
{
    // 256 times six digits gives 1536 characters of hex, which must form the exact end of the
    // text, with no CRLF after them.
    std::string icon;
    for (int i = 0; i < 256; ++i)
        icon += "12AB0F";
    QZenvelope envelope("m2", "bob", 0, "s", 1, false, pictures, &log);
    envelope.icon = pictures->QZMpictureStore(icon);
    const std::string text = envelope.serialize();
    ASSERT_GE(text.size(), icon.size());
    EXPECT_EQ(text.substr(text.size() - icon.size()), icon);

    QZenvelope read(pictures, &log);
    ASSERT_TRUE(read.unserialize(text));
    EXPECT_EQ(read.icon, envelope.icon);
    EXPECT_EQ(read.serialize(), text);
}

TEST_F(QZenvelopeTest, NinthLineOfTheOlderLayoutIsABoolean)
{
    // Eight valid lines, to which each case adds its own ninth: true is read as the flag "t",
    // false as no flags.
    const std::string eight =
        "sm" + CRLF + "f0" + CRLF + "i1" + CRLF + "s" + CRLF + "s" + CRLF + "s0" + CRLF + "bf" + CRLF + "i-1" + CRLF;
    QZenvelope yes(pictures, &log);
    ASSERT_TRUE(yes.unserialize(eight + "bt" + CRLF));
    EXPECT_EQ(yes.flags, "t");
    QZenvelope no(pictures, &log);
    ASSERT_TRUE(no.unserialize(eight + "bf" + CRLF));
    EXPECT_EQ(no.flags, "");
}

TEST_F(QZenvelopeTest, UnreadableEnvelopeTextIsLoggedAndChangesNothing)
{
    // An envelope with known values, so that a reading that fails halfway would show: the id line
    // is good in both texts and must still not be taken over.
    QZenvelope envelope("keep", "bob", 5, "s", 1, false, pictures, &log);
    // A colour where the date belongs, and a text cut short.
    const std::string wrongKind = "sm" + CRLF + "c1.2.3" + CRLF + "i1" + CRLF + "s" + CRLF + "s" + CRLF + "s0" + CRLF
                                  + "bf" + CRLF + "i-1" + CRLF + "s" + CRLF;
    EXPECT_FALSE(envelope.unserialize(wrongKind));
    EXPECT_FALSE(envelope.unserialize("sm" + CRLF + "f0" + CRLF));
    EXPECT_EQ(envelope.id, "keep");
    EXPECT_EQ(envelope.date, 5);
    EXPECT_TRUE(log.holds("cannot read an envelope"));
    EXPECT_TRUE(nothingReported());
}

TEST_F(QZenvelopeTest, FlagsAndControlMessages)
{
    QZenvelope envelope(pictures, &log);
    envelope.setFlag("p");
    envelope.setFlag("p");
    // Setting a flag again does not add it twice, and the lookup ignores case.
    EXPECT_EQ(envelope.flags, "p");
    EXPECT_TRUE(envelope.hasFlag("P"));

    envelope.subject = "< CONTROL MESSAGE >";
    EXPECT_TRUE(envelope.isInternalMessage());
    // The subject must match as a whole; one blank at the end makes it an ordinary message.
    envelope.subject = std::string(QZenvelopeStuff::controlMessageSubject) + " ";
    EXPECT_FALSE(envelope.isInternalMessage());
}

TEST_F(QZenvelopeTest, EnvelopeOfAReceivedMessage)
{
    // The message carries "bob" under orig. With false as the last argument the envelope names
    // bob, with true it names ann.
    QZmessage message(nodeMessageType::msg, node, "ann", 3'900'000'000.0);
    message.set(messageKey::id, "r1");
    message.set(messageKey::orig, "bob");
    QZenvelope plain(message, pictures, "subject", 1, false);
    EXPECT_EQ(plain.who, "bob");
    EXPECT_EQ(plain.id, "r1");
    EXPECT_EQ(plain.date, 3'900'000'000.0);
    EXPECT_EQ(plain.status, envelopeStatusReceived);
    EXPECT_EQ(plain.enclosures, -1);
    EXPECT_FALSE(plain.icon);

    auto catalog = std::make_shared<attachmentsCatalog>();
    // The dictionary gets three keys, count, name0 and name1, and the envelope reports 3
    // enclosures, not the "2" stored under count. Without a bundle the number is -1.
    catalog->catalog->setValue("count", "2");
    catalog->catalog->setValue("name0", "a");
    catalog->catalog->setValue("name1", "b");
    message.set(messageKey::encsCat, catalog);
    message.set(messageKey::encs, std::make_shared<FolderItem>(node.attachmentsFolder().child("1")));
    // The send date takes the place of the message's own date, so the second envelope shows
    // 3900000500.
    message.set(messageKey::Mdelay, 3'900'000'500.0);
    message.set(messageKey::priority, "!");
    message.set(messageKey::Micon, std::string(fileIconUtilities::iconHexLength, 'F'));
    QZenvelope full(message, pictures, "subject", 2, true);
    EXPECT_EQ(full.who, "ann");
    EXPECT_EQ(full.date, 3'900'000'500.0);
    EXPECT_EQ(full.enclosures, 3);
    EXPECT_EQ(full.flags, "!");
    // The message holds the digits as "F" and the expected picture is stored as "f": the case of
    // the hex text makes no difference.
    EXPECT_EQ(full.icon, pictures->QZMpictureStore(std::string(fileIconUtilities::iconHexLength, 'f')));
}

TEST_F(QZenvelopeTest, ASendDateThatHoldsNoNumberCountsAsAbsent)
{
    QZmessage message(&log);
    message.decodeAndSet(messageKey::date, "3900000000");
    // A colour value can't serve as a date, so the envelope falls back to the message's own date.
    message.decodeAndSet(messageKey::Mdelay, "c1.2.3");
    message.decodeAndSet(messageKey::encs, "/x/4");
    QZenvelope envelope(message, pictures, "s", 1, false);
    EXPECT_EQ(envelope.date, 3'900'000'000.0);
    // A bundle without a catalog has no count of entries.
    EXPECT_EQ(envelope.enclosures, 0);
    EXPECT_TRUE(nothingReported());
}

TEST_F(QZenvelopeTest, ASendDateInTextIsTakenOnlyWhenAllOfItIsANumber)
{
    QZmessage message(&log);
    message.set(messageKey::date, 3'900'000'000.0);
    message.set(messageKey::Mdelay, "1e9");
    EXPECT_EQ(QZenvelope(message, pictures, "s", 1, false).date, 3'900'000'000.0) << "not its start, 1";
    message.set(messageKey::Mdelay, "lots");
    EXPECT_EQ(QZenvelope(message, pictures, "s", 1, false).date, 3'900'000'000.0) << "not 0";
    // A whole number written as text does count, and then the send date wins again.
    message.set(messageKey::Mdelay, "3900000500");
    EXPECT_EQ(QZenvelope(message, pictures, "s", 1, false).date, 3'900'000'500.0);
}

} // namespace
