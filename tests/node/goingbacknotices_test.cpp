// What the user is told of people whose nodes no longer show what they
// showed: once a person and kind, at a bounded pace, for a bounded number of
// people, in words that name the person and the act that lifts it.
#include "node/goingbacknotices.h"

#include "transport/sendresults.h"

#include <gtest/gtest.h>

#include <string>

namespace velloq {
namespace {

using Kind = GoingBackNotices::Kind;

TEST(GoingBackNotices, EachPersonIsToldOfOnceARunForRefusedMessagesAndForUndeliveredMail)
{
    GoingBackNotices notices;
    double now = 1000;
    EXPECT_TRUE(notices.notice(Kind::framingRefused, "bob", now));
    EXPECT_FALSE(notices.notice(Kind::framingRefused, "Bob", now + 60)) << "the same person in other letters";
    EXPECT_TRUE(notices.notice(Kind::repliesUnproven, "bob", now + 1))
        << "mail not delivered is news, and waits for no pace: bob is told of already";
    EXPECT_FALSE(notices.notice(Kind::boundRefused, "bob", now + 60)) << "mail to bob was told of, whatever the cause";
    EXPECT_TRUE(notices.notice(Kind::framingRefused, "cy", now + GoingBackNotices::secondsApart));
}

// A stranger plays recordings under many names: the notices come at a pace,
// one held back is told at the person's next try, and past the bound nobody
// new is told of.
TEST(GoingBackNotices, APlayOfManyNamesIsToldAtAPaceUpToABound)
{
    GoingBackNotices notices;
    double now = 1000;
    ASSERT_TRUE(notices.notice(Kind::framingRefused, "bob", now));
    EXPECT_FALSE(notices.notice(Kind::framingRefused, "cy", now + 1)) << "held back by the pace";
    EXPECT_TRUE(notices.notice(Kind::framingRefused, "cy", now + GoingBackNotices::secondsApart))
        << "told at cy's next try once the pace allows";
    for (std::size_t i = 2; i < GoingBackNotices::maxPeople; ++i) {
        now += GoingBackNotices::secondsApart * 2;
        ASSERT_TRUE(notices.notice(Kind::framingRefused, "p" + std::to_string(i), now)) << i;
    }
    now += GoingBackNotices::secondsApart * 2;
    EXPECT_FALSE(notices.notice(Kind::framingRefused, "one more", now));
    EXPECT_TRUE(notices.notice(Kind::repliesUnproven, "bob", now)) << "bob is one of the people noted";
}

// A clock set back does not silence the notices until it catches up.
TEST(GoingBackNotices, AClockSetBackKeepsNoNoticeBack)
{
    GoingBackNotices notices;
    ASSERT_TRUE(notices.notice(Kind::framingRefused, "bob", 5000));
    EXPECT_TRUE(notices.notice(Kind::framingRefused, "cy", 10));
}

TEST(GoingBackNotices, OnlyAFailureThatShowsTheLapseIsNoticed)
{
    EXPECT_EQ(GoingBackNotices::kindOfFailure(sendResult::unprovenReplyText), Kind::repliesUnproven);
    for (const std::string& other :
         {std::string(), std::string(sendResult::closedByPeerText), std::string(sendResult::earlierFramingText),
          std::string(sendResult::refusedPrefix) + "bad cryptformat",
          std::string(sendResult::refusedPrefix) + "unknown message type"})
        EXPECT_FALSE(GoingBackNotices::kindOfFailure(other)) << other;
}

// The words name the person as a log line does (a peer's name is
// unchecked) and the act that lifts it.
TEST(GoingBackNotices, TheWordsNameThePersonAndTheAct)
{
    for (const Kind kind : {Kind::framingRefused, Kind::repliesUnproven, Kind::boundRefused}) {
        const GoingBackNotices::Notice notice = GoingBackNotices::wordsOf(kind, "bob\nsmith");
        EXPECT_NE(notice.title.find("\"bob\\nsmith\""), std::string::npos) << notice.title;
        EXPECT_NE(notice.explanation.find(GoingBackNotices::liftingAct("bob\nsmith")), std::string::npos)
            << notice.explanation;
        EXPECT_EQ(notice.explanation.find('\n'), std::string::npos);
    }
}

} // namespace
} // namespace velloq
