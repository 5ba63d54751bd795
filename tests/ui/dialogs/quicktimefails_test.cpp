// The QuickTime notice: when start-up shows it (the check is forced here,
// since it never fires on this system), its text and its link.
#include "ui/dialogs/quicktimefails.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <vector>

namespace velloq {
namespace {

class QuickTimeNotice : public ::testing::Test {
protected:
    ~QuickTimeNotice() override { delete WindowQuickTimeFails::current(); }

    std::function<void(const QUrl&)> recordURL()
    {
        return [this](const QUrl& url) { opened.push_back(url); };
    }

    std::vector<QUrl> opened;
};

// Only a first launch with a failing QuickTime shows the notice.
TEST_F(QuickTimeNotice, ShownOnTheFirstLaunchWhenQuickTimeFails)
{
    struct row {
        bool firstLaunch, quickTimeFails, shown;
    };
    for (const row& r :
         {row{false, false, false}, row{true, false, false}, row{false, true, false}, row{true, true, true}}) {
        WindowQuickTimeFails* notice =
            showQuickTimeNoticeWhenDue(r.firstLaunch, r.quickTimeFails, nullptr, recordURL());
        EXPECT_EQ(notice != nullptr, r.shown) << r.firstLaunch << r.quickTimeFails;
        if (notice) {
            EXPECT_TRUE(notice->isVisible());
            notice->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(WindowQuickTimeFails::current(), nullptr);
    }
}

// The explanation names the program; the accessor keeps one notice and
// does not show it.
TEST_F(QuickTimeNotice, OneNoticeNamingTheProgram)
{
    WindowQuickTimeFails& notice = WindowQuickTimeFails::open(nullptr, recordURL());
    EXPECT_EQ(&WindowQuickTimeFails::open(nullptr, recordURL()), &notice);
    EXPECT_FALSE(notice.isVisible());
    EXPECT_EQ(notice.explanation_lbl->text(),
              QStringLiteral("In order to use Apple system sounds within Velloq!, please upgrade to QuickTime Player "
                             "version 7.0.3 or better."));
    EXPECT_TRUE(notice.windowTitle().trimmed().isEmpty());
}

// The link shows the pointing hand, opens the page and leaves the notice open.
TEST_F(QuickTimeNotice, TheLinkOpensTheDownloadPage)
{
    WindowQuickTimeFails* notice = showQuickTimeNoticeWhenDue(true, true, nullptr, recordURL());
    ASSERT_NE(notice, nullptr);
    QLabel* link = notice->quickTime_lbl;
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0x0C, 0x01, 0xC3));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), link->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(link, &press);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QString::fromLatin1(WindowQuickTimeFails::downloadPage))});
    EXPECT_TRUE(notice->isVisible());
}

} // namespace
} // namespace velloq
