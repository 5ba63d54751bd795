/*
 * Follows a delivery envelope from creation through reports of success, failure and abort, to its
 * stored text and back. Two tables work together: one holds a state for each destination, the
 * other the log lines written for it. The pending list, the undelivered text and the status text
 * are all drawn from them. Reports change the state first of all for names that have one, while
 * log lines can exist without a state. The stored text must bring back both tables and the dates,
 * and a text that does not fit the layout must leave the envelope as it was.
 */
#include "foundation/list.h"
#include "foundation/serializable.h"
#include "messages/envelopefactory.h"
#include "messages/messagekeys.h"
#include "messages/qzenvelopedelivery.h"
#include "messages/qzmessage.h"
#include "platform/text.h"
#include "support/messagesfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velloq;

namespace {

const std::string CRLF = "\r\n";
// A whole number, so it passes through the rounding of stored dates unchanged, and sums such as D
// + 600 compare exactly.
constexpr double D = 3'900'000'000.0;

listRef names(std::initializer_list<const char*> items)
{
    auto out = std::make_shared<list>();
    for (const char* item : items)
        out->append(item);
    return out;
}

std::vector<std::string> texts(const listRef& items)
{
    std::vector<std::string> out;
    for (int i = 0; i < items->len(); ++i)
        out.push_back(items->get(i).textValue());
    return out;
}

class DeliveryTest : public velloq::testing::MessagesTest {
protected:
    // The deferred form sends 600 after the message's date. The 10 at the end of the constructor
    // call is the span after which the message goes back.
    std::shared_ptr<QZenvelopeDelivery> make(bool deferred = false)
    {
        QZmessage message(nodeMessageType::msg, node, "anna;bob", D);
        message.set(messageKey::id, "m7");
        if (deferred)
            message.set(messageKey::Mdelay, D + 600);
        return std::make_shared<QZenvelopeDelivery>(message, pictures, "Hello", names({"anna", "bob"}),
                                                    names({"anna", "bob"}), 10);
    }
};

// Reaches the state and log tables, which only the envelope itself changes.
class InspectedDelivery : public QZenvelopeDelivery {
public:
    using QZenvelopeDelivery::delivery;
    using QZenvelopeDelivery::QZenvelopeDelivery;
    using QZenvelopeDelivery::state;
};

TEST_F(DeliveryTest, NewDeliveryIsQueuedToEveryDestination)
{
    auto d = make();
    EXPECT_EQ(d->status, envelopeStatusQueued);
    EXPECT_EQ(d->delay, 0);
    EXPECT_EQ(d->date, D);
    // Nothing defers this message, so the span of 10 counts from its own date.
    EXPECT_EQ(d->returnDate, D + 10);
    EXPECT_EQ(d->who, "anna, bob");
    EXPECT_EQ(d->folderID, 2);
    EXPECT_EQ(d->id, "m7");
    EXPECT_TRUE(d->sentByMe);
    EXPECT_EQ(d->enclosures, -1);
    // Destinations are looked up without regard to case: the state was filed as "anna".
    EXPECT_TRUE(d->isMessagePending("ANNA"));
    EXPECT_TRUE(d->isMessageNotDelvered());
    EXPECT_EQ(texts(d->getUndeliveredList()), (std::vector<std::string>{"anna", "bob"}));
}

TEST_F(DeliveryTest, DeferredDeliveryWaitsForItsSendDate)
{
    auto d = make(true);
    EXPECT_EQ(d->status, envelopeStatusDeferred);
    EXPECT_EQ(d->delay, D + 600);
    EXPECT_EQ(d->date, D);
    // The span starts at the send date, D + 600 + 10, while the envelope's date stays the
    // message's own.
    EXPECT_EQ(d->returnDate, D + 610);
}

TEST_F(DeliveryTest, StatesFollowTheReports)
{
    auto d = make();
    // Carl is not among the destinations the envelope was made with. setState gives him a state
    // all the same, which a failure report does not do for dora below.
    d->setState("carl", QZenvelopeDelivery::deliveryInProgress);
    d->deliveryFailed("anna", "timeout"); // pending stays pending
    d->deliveryFailed("carl", "refused"); // in progress becomes pending
    d->deliveredTo("bob", "Delivered to $1 on $2");
    d->deliveryFailed("bob", "late"); // delivered only gets the line
    d->deliveryFailed("dora", "unknown"); // no state: none is added
    EXPECT_TRUE(d->isMessagePending("anna"));
    EXPECT_TRUE(d->isMessagePending("carl"));
    EXPECT_FALSE(d->isMessagePending("bob"));
    EXPECT_FALSE(d->isMessagePending("dora"));
    // The list holds pending destinations only; carl is in it because his failed attempt took him
    // from in progress back to pending.
    EXPECT_EQ(texts(d->getUndeliveredList()), (std::vector<std::string>{"anna", "carl"}));

    auto& inspected = static_cast<InspectedDelivery&>(*d);
    const std::string bobLog = inspected.delivery.get("bob").textValue();
    EXPECT_EQ(bobLog.rfind("Delivered to bob on ", 0), 0u);
    EXPECT_NE(bobLog.find("\rDelivery attempt to bob failed on "), std::string::npos);
    // Every log line ends with a CR, and the reason stands in brackets before it: "(late)" and the
    // CR are seven characters.
    EXPECT_EQ(bobLog.substr(bobLog.size() - 7), "(late)\r");
    // The line also goes to the networking log, not just to the destination's own.
    EXPECT_TRUE(log.holds("Delivery attempt to anna failed on "));

    d->deliveredTo("anna", "Delivered to $1");
    d->deliveredTo("carl", "Delivered to $1");
    EXPECT_FALSE(d->isMessageNotDelvered());
    EXPECT_EQ(d->getUndeliveredListAsString(), "");
}

TEST_F(DeliveryTest, AbortMarksEveryDestinationNotDelivered)
{
    auto d = make();
    d->setState("carl", QZenvelopeDelivery::deliveryInProgress);
    d->deliveredTo("bob", "Delivered to $1");
    d->deliveryAbort("cancelled");
    // The second abort finds no pending destination left, yet it writes another line for those
    // already aborted.
    d->deliveryAbort("again");
    EXPECT_FALSE(d->isMessageNotDelvered());
    // Aborted destinations count as undelivered in the text, but the list below is for pending
    // ones and is empty.
    EXPECT_EQ(d->getUndeliveredListAsString(), "anna, carl");
    EXPECT_TRUE(d->getUndeliveredList()->len() == 0);

    auto& inspected = static_cast<InspectedDelivery&>(*d);
    const std::string annaLog = inspected.delivery.get("anna").textValue();
    // The first and the last "aborted on" lie at different places, so there are two such lines,
    // one per call.
    EXPECT_NE(annaLog.find("aborted on "), annaLog.rfind("aborted on "));
    EXPECT_EQ(inspected.delivery.get("bob").textValue().find("aborted"), std::string::npos);
}

TEST_F(DeliveryTest, UndeliveredTextListsPendingAbortedAndInProgress)
{
    QZmessage message(&log);
    // Each name in the first list starts as pending, so "a" needs no setState; the calls below
    // move the other three on.
    QZenvelopeDelivery d(message, pictures, "", names({"a", "b", "c", "d"}), names({}), 0);
    d.setState("b", QZenvelopeDelivery::deliveryAborted);
    d.setState("c", QZenvelopeDelivery::deliveryInProgress);
    d.setState("d", QZenvelopeDelivery::deliveryDelivered);
    EXPECT_EQ(d.getUndeliveredListAsString(), "a, b, c");
    EXPECT_EQ(texts(d.getUndeliveredList()), std::vector<std::string>{"a"});
    EXPECT_TRUE(d.isMessageInProgress());
    // Clearing turns in progress back into pending, which is why "c" appears in the list
    // afterwards. The aborted "b" does not return to it.
    d.clearInProgress();
    EXPECT_FALSE(d.isMessageInProgress());
    EXPECT_EQ(texts(d.getUndeliveredList()), (std::vector<std::string>{"a", "c"}));
    // This removes the state altogether instead of changing it.
    d.clearState("a");
    EXPECT_FALSE(d.isMessagePending("a"));
}

TEST_F(DeliveryTest, PlaceholdersAreReplacedAtTheirFirstOccurrenceNameFirst)
{
    InspectedDelivery d(pictures, &log);
    // A name that itself contains a placeholder shows the order. Putting in the name first gives
    // "to x$2y at $2 and $2"; the first $2 is now the one inside the name, so the date lands there
    // and the other two stay.
    d.setState("x$2y", QZenvelopeDelivery::deliveryPending);
    d.addDeliveryMessage("to $1 at $2 and $2", "x$2y");
    const std::string line = d.delivery.get("x$2y").textValue();
    EXPECT_EQ(line.rfind("to x", 0), 0u);
    EXPECT_NE(line.find("y at $2 and $2\r"), std::string::npos);

    d.addDeliveryMessage("no date for $1", "z");
    // No state was set for "z", but the line is logged all the same, and a text without $2 simply
    // gets no date.
    EXPECT_EQ(d.delivery.get("z"), Variant("no date for z\r"));
}

TEST_F(DeliveryTest, StatusTextHasTheLogsThenOneLinePerState)
{
    InspectedDelivery d(pictures, &log);
    d.setState("anna", QZenvelopeDelivery::deliveryPending);
    d.setState("bob", QZenvelopeDelivery::deliveryPending);
    d.deliveredTo("anna", "Delivered to $1");
    d.deliveryFailed("bob", "timeout");
    const std::string bobLine = d.delivery.get("bob").textValue();
    // The log lines bring their own CR. The state lines are parted by a CR, with none after the
    // last.
    EXPECT_EQ(d.getDeliveryStatusAsString(),
              "Delivered to anna\r" + bobLine + "Message delivered to: anna\rDelivery pending to: bob");

    d.setState("carl", QZenvelopeDelivery::deliveryDelivered);
    // Names that share a state are joined by "; " here, unlike the ", " of the undelivered text.
    EXPECT_NE(d.getDeliveryStatusAsString().find("Message delivered to: anna; carl\r"), std::string::npos);

    EXPECT_EQ(QZenvelopeDelivery(pictures, &log).getDeliveryStatusAsString(), "");
}

TEST_F(DeliveryTest, DeliveryTextRoundTripsEveryField)
{
    auto d = make(true);
    // The subject carries the layout's own separator and a TAB, so reading must not mistake them
    // for the ones that part the fields.
    d->subject = "odd %|% subject\twith TAB";
    d->folderAfterSend = 3;
    // Stored as a whole number: D + 610.6 comes back as D + 611.
    d->returnDate = D + 610.6;
    d->setState("carl", QZenvelopeDelivery::deliveryInProgress);
    d->deliveryFailed("anna", "line one\r\nline two\twith TAB");
    d->deliveredTo("bob", "Delivered to $1 on $2");
    const std::string text = d->serialize();
    // The text ends with the folder used after sending and the send date, each behind a TAB: 1 + 1
    // + 1 + 10 characters.
    EXPECT_EQ(text.substr(text.size() - 13), "\t3\t3900000600");

    InspectedDelivery read(pictures, &log);
    ASSERT_TRUE(read.unserialize(text));
    EXPECT_EQ(read.subject, d->subject);
    EXPECT_EQ(read.returnDate, D + 611);
    EXPECT_EQ(read.delay, D + 600);
    EXPECT_EQ(read.folderAfterSend, 3);
    EXPECT_EQ(read.status, envelopeStatusDeferred);
    EXPECT_EQ(read.who, "anna, bob");
    EXPECT_TRUE(read.isMessagePending("anna"));
    EXPECT_TRUE(read.isMessageInProgress());
    EXPECT_EQ(read.getDeliveryStatusAsString(), d->getDeliveryStatusAsString());
    const std::string annaLog = read.delivery.get("anna").textValue();
    // Line ends inside a reason survive, but its TAB has become a blank, since TABs part the
    // fields.
    EXPECT_NE(annaLog.find("(line one\r\nline two with TAB)\r"), std::string::npos);
    // Rounding and the replaced TAB are settled by the first writing, so writing what was read
    // gives the same text.
    EXPECT_EQ(read.serialize(), text);
}

TEST_F(DeliveryTest, DeliveryWithoutSendDateWritesZeroDelay)
{
    auto d = make();
    const std::string text = d->serialize();
    EXPECT_EQ(text.substr(text.size() - 4), "\t0\t0");
    QZenvelopeDelivery read(pictures, &log);
    ASSERT_TRUE(read.unserialize(text));
    EXPECT_EQ(read.delay, 0);
    EXPECT_EQ(read.returnDate, D + 10);
}

TEST_F(DeliveryTest, StoreFormTravelsInsideATypedValue)
{
    auto d = make();
    d->deliveryFailed("anna", "first\r\nsecond");
    std::string typed;
    ASSERT_TRUE(SerializableStuff::variantToTypedString(d, typed));
    EXPECT_EQ(typed.rfind("oQZed.", 0), 0u);
    // The plain stored text is full of CRLF. As a typed value it must hold none, so that it can
    // stand as one line inside another stored text.
    EXPECT_EQ(typed.find(CRLF), std::string::npos);

    Variant value;
    // The typed text holds neither picture store nor log, so the maker is given both for the
    // envelope it creates.
    const serializableFactoryRef maker = envelopeMaker(pictures, &log);
    ASSERT_TRUE(SerializableStuff::typedStringToVariant(typed, value, nullptr, maker.get()));
    auto read = value.objectAs<QZenvelopeDelivery>();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->serialize(), d->serialize());
}

TEST_F(DeliveryTest, TextsThatDoNotFitTheLayoutDoNotRead)
{
    const std::string good = make()->serialize();
    // A good text ends in "0", a TAB and "0". Cutting three characters leaves the TAB before the
    // folder, and the new tail then breaks one rule: the folder is a single digit without a sign.
    const std::string twoDigitFolder = good.substr(0, good.size() - 3) + "12\t0";
    const std::string noSeparator = "sm" + CRLF + "\t\t\t1\t0";
    const std::string noDelayDigit = good.substr(0, good.size() - 1) + "x";
    const std::string signedFolder = good.substr(0, good.size() - 3) + "-1\t0";
    for (const std::string& text : {twoDigitFolder, noSeparator, noDelayDigit, signedFolder, std::string()}) {
        QZenvelopeDelivery read(pictures, &log);
        read.id = "untouched";
        EXPECT_FALSE(read.unserialize(text)) << text;
        EXPECT_EQ(read.id, "untouched");
    }
    EXPECT_TRUE(nothingReported());
}

// Nothing here measures time; a reader that goes back over its input again and again shows as a
// test that hardly ends.
TEST_F(DeliveryTest, ReadingTakesLinearTimeOnHostileText)
{
    // Inputs on which a backtracking pattern for the layout runs away.
    const std::string manySeparators = [] {
        std::string s;
        for (int i = 0; i < 200000; ++i)
            s += "%|%\t";
        return s;
    }();
    const std::string manyTabs = "%|%" + std::string(500000, '\t') + "1\t0";
    std::string separatorsThenLayout;
    for (int i = 0; i < 200000; ++i)
        separatorsThenLayout += "%|%";
    // This tail has the shape of the layout's end, right after a separator, and the text must
    // still be refused.
    separatorsThenLayout += "\t\t\t1\t0";
    for (const std::string& text : {manySeparators, manyTabs, separatorsThenLayout}) {
        QZenvelopeDelivery read(pictures, &log);
        EXPECT_FALSE(read.unserialize(text));
    }
    EXPECT_TRUE(nothingReported());
}

TEST_F(DeliveryTest, NamesThatWouldBreakTheStoredTextAreRefused)
{
    InspectedDelivery d(pictures, &log);
    for (const char* bad : {"a;b", "a,b", "a\tb", "a\r\nb", "a%|%b"}) {
        // Both ways in are tried, since setState would file a state and deliveredTo a log line; a
        // refused name may leave neither.
        d.setState(bad, QZenvelopeDelivery::deliveryPending);
        d.deliveredTo(bad, "Delivered to $1");
    }
    EXPECT_EQ(d.state.len(), 0);
    EXPECT_EQ(d.delivery.len(), 0);
    EXPECT_TRUE(log.holds("destination refused"));
}

TEST_F(DeliveryTest, StoredStatesThatAreNoIntegerAreDropped)
{
    auto d = make();
    std::string text = d->serialize();
    // Replace anna's state value by a text value.
    const std::string annaState = "anna\\ni0\\n";
    const std::size_t at = text.find(annaState);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, annaState.size(), "anna\\nsx\\n");
    InspectedDelivery read(pictures, &log);
    ASSERT_TRUE(read.unserialize(text));
    // Only the entry with the wrong kind is dropped; the envelope still reads and bob keeps his
    // state.
    EXPECT_FALSE(read.state.defined("anna"));
    EXPECT_TRUE(read.isMessagePending("bob"));
}

} // namespace
