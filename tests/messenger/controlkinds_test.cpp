// The checks every kind of control message passes before its handler runs:
// who may send it and whether it must come under the cipher, for every
// kind, in every spelling, from every kind of sender, enciphered or not,
// with the network password required or not, read from what the control
// messages say became of each message (its row refused it or not), never
// from the log. What a handler then does is controlmessages_test.cpp's.
#include "controlfixture.h"

#include "messages/namecheck.h"
#include "messenger/controlkinds.h"
#include "messenger/controlmail.h"
#include "messenger/returnpolicy.h"
#include "platform/text.h"

#include <cctype>
#include <set>

namespace velloq::testing::messenger {
namespace {

using Sender = ControlKind::Sender;

// What each kind asks of an arriving message, written out here: a new kind
// joins this table with what it asks, and a change of an old kind's row
// shows here.
struct KindCase {
    const char* kind;
    Sender mayBeSentBy;
    bool cipherWhileThePasswordIsRequired;
};
// clang-format off
const KindCase kindCases[] = {
    {controlMessageType::chgName,       Sender::thePersonRenamed, false},
    {controlMessageType::delName,       Sender::anyone,           true},
    {controlMessageType::reqSettings,   Sender::itsOrigin,        true},
    {controlMessageType::settings,      Sender::itsOrigin,        false},
    {controlMessageType::settingsAdmin, Sender::itsOrigin,        false},
};
// clang-format on

// Who sends, and whom the message names ("name"); which senders each row
// lets through. "pn" stands for a name numbered for the message alone, so
// that what one accepted message changes touches no other. A server's
// handover counts, while the password is required, only under the cipher.
struct SenderCase {
    const char* what;
    bool local;
    bool handover;
    const char* from;
    const char* orig;
    bool atKnownAddress;
    const char* name;
    bool byAnyone;
    bool byItsOrigin;
    bool byThePersonRenamed;
};
// clang-format off
const SenderCase senderCases[] = {
    {"its origin, from its known address, about itself",  false, false, "pn",   "pn",  true,  "pn",   true, true,  true},
    {"its origin, from its known address, about another", false, false, "pn",   "pn",  true,  "carl", true, true,  false},
    {"its origin, from an address not known for it",      false, false, "pn",   "pn",  false, "pn",   true, false, false},
    {"a sender that is not its origin",                   false, false, "carl", "pn",  true,  "pn",   true, false, false},
    {"a known server handing on its origin's message",    false, true,  "hub",  "pn",  true,  "pn",   true, false, true},
    {"this node itself",                                  true,  false, "ann",  "ann", true,  "pn",   true, false, false},
    {"a peer about this node",                            false, false, "pn",   "pn",  true,  "ann",  true, true,  false},
};
// clang-format on

bool allows(const SenderCase& sender, Sender rule, bool handoverHolds)
{
    switch (rule) {
    case Sender::anyone: return sender.byAnyone;
    case Sender::itsOrigin: return sender.byItsOrigin;
    case Sender::thePersonRenamed: return sender.byThePersonRenamed && (!sender.handover || handoverHolds);
    }
    return false;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class ControlKindsTest : public ControlTest {
protected:
    // The message of the case under the spelling, numbered n.
    QZmessageRef message(const SenderCase& sender, const std::string& spelling, int n, bool enciphered)
    {
        const auto numbered = [n](const std::string& name) { return name == "pn" ? "p" + std::to_string(n) : name; };
        QZmessageRef msg = control(numbered(sender.from), spelling, "127.0.0.99", sender.atKnownAddress, enciphered,
                                   numbered(sender.orig));
        if (sender.local)
            msg->arrival = QZmessage::Arrival{true};
        else if (std::string(sender.from) == "hub")
            msg->arrival->peerAddress = hubAddress;
        msg->set(messageKey::name, numbered(sender.name));
        msg->set(messageKey::nameNew, "q" + std::to_string(n));
        msg->set(messageKey::OXreqSettingsID, "");
        return msg;
    }
};

TEST_F(ControlKindsTest, EveryKindTakesOnlyTheSendersAndTheCipherItsRowAllows)
{
    int n = 0;
    for (const bool passwordRequired : {false, true}) {
        node->setCipher({nullptr, passwordRequired, {}});
        for (const KindCase& kind : kindCases) {
            for (const std::string& spelling : {std::string(kind.kind), upper(kind.kind), lower(kind.kind)}) {
                for (const SenderCase& sender : senderCases) {
                    for (const bool enciphered : {true, false}) {
                        SCOPED_TRACE(spelling + ", " + sender.what + (enciphered ? ", enciphered" : ", plain")
                                     + (passwordRequired ? ", password required" : ""));
                        const bool cipherHolds =
                            !kind.cipherWhileThePasswordIsRequired || !passwordRequired || enciphered || sender.local;
                        const bool taken =
                            allows(sender, kind.mayBeSentBy, enciphered || !passwordRequired) && cipherHolds;
                        log.clear();
                        const ControlMail::Outcome outcome = server().controlMail().handleControlMail(
                            message(sender, spelling, ++n, enciphered), spelling);
                        EXPECT_EQ(outcome, taken ? ControlMail::Outcome::handled : ControlMail::Outcome::refusedByRow)
                            << log.text();
                    }
                }
            }
        }
    }
    EXPECT_EQ(node->myname(), "ann");
    EXPECT_TRUE(person("ann"));
    EXPECT_TRUE(client.arrived.empty());
}

TEST_F(ControlKindsTest, EveryKindOfTheTableIsCheckedAboveUnderANameOfItsOwn)
{
    std::set<std::string> checked;
    for (const KindCase& kind : kindCases)
        checked.insert(text::fold(kind.kind));
    std::set<std::string> kinds;
    for (const ControlKind& kind : controlKinds())
        kinds.insert(text::fold(kind.name));
    EXPECT_EQ(kinds, checked);
    // Kinds compare ignoring case: two rows whose names differ only so
    // would be one kind, and the second would never be found.
    EXPECT_EQ(kinds.size(), controlKinds().size());
}

TEST_F(ControlKindsTest, AKindThatNoRowNamesIsIgnoredWithALineSayingSo)
{
    for (const char* kind : {"reboot", "", "chgNam", "chgName ", "settings+", "delNames"}) {
        SCOPED_TRACE(kind);
        log.clear();
        QZmessageRef msg = control("carl", kind, carlAddress);
        msg->set(messageKey::name, "carl");
        msg->set(messageKey::nameNew, "mallory");
        EXPECT_EQ(server().controlMail().handleControlMail(msg, kind), ControlMail::Outcome::unknownKind);
        EXPECT_EQ(deliver(msg), "");
        EXPECT_TRUE(log.holds("ignored a " + nameCheck::quoted(kind)
                              + " control message: this node knows no control message of that kind"))
            << log.text();
    }
    EXPECT_TRUE(person("carl"));
    EXPECT_FALSE(person("mallory"));
    EXPECT_TRUE(client.arrived.empty());
}

TEST(ControlKindPeriodsTest, EachKindWaitsItsOwnPeriodOrTheOwnersWhereThatIsLonger)
{
    struct Case {
        const char* kind;
        double ownerPeriod;
        double seconds;
    };
    // clang-format off
    const Case cases[] = {
        {"settings",      10,     300},    {"settings",      400000, 300},
        {"reqSettings",   10,     300},    {"reqSettings",   400000, 300},
        {"settingsAdmin", 10,     259200}, {"settingsAdmin", 400000, 259200},
        {"chgName",       10,     259200}, {"chgName",       400000, 400000},
        {"delName",       10,     259200}, {"delName",       400000, 400000},
        {"DELNAME",       10,     259200}, {"Settings",      400000, 300},
        {"reboot",        10,     10},     {"",              400000, 400000},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " with an own period of " + std::to_string(c.ownerPeriod));
        QZmessage msg;
        msg.set(messageKey::OXtype, messageKind::ctrl);
        if (*c.kind)
            msg.set(messageKey::OXctrlType, c.kind);
        EXPECT_DOUBLE_EQ(ReturnPolicy::filesAndMessages().getReturnAfterDelta(msg, c.ownerPeriod), c.seconds);
    }
}

TEST_F(ControlKindsTest, AServerPassesOnARenameInAnySpellingOnlyFromThePersonRenamed)
{
    makeAnnAServer();
    messenger->setFreeDiskSpace([] { return std::uint64_t(1) << 40; });
    for (const std::string& spelling : {std::string("chgName"), std::string("CHGNAME"), std::string("chgname")}) {
        SCOPED_TRACE(spelling);
        QZmessageRef others = control("carl", spelling, carlAddress);
        others->set(messageKey::forward, "ann:bob");
        others->set(messageKey::name, "hub");
        others->set(messageKey::nameNew, "mallory");
        EXPECT_TRUE(server().relaying().refusal(others).starts_with(Relaying::refusalOriginNotSender));
        QZmessageRef own = control("carl", spelling, carlAddress);
        own->set(messageKey::forward, "ann:bob");
        own->set(messageKey::name, "carl");
        own->set(messageKey::nameNew, "carla");
        EXPECT_EQ(server().relaying().refusal(own), "");
    }
}

} // namespace
} // namespace velloq::testing::messenger
