// The delivery-failed notice: its wording with remote recipients text and
// the cause the returned mail gives, and how it closes, opens the log and
// answers the Close Window item.
#include "ui/dialogs/deliveryfailed.h"

#include "app/menu.h"
#include "platform/dates.h"
#include "support/testapplication.h"
#include "ui/dialogs/placeholdertext.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <string>
#include <vector>

namespace velloq {
namespace {

QString expectedText(const QString& to, double seconds, const QString& because = {}, const QString& items = {})
{
    return QStringLiteral("The item(s)")
           + (items.isEmpty() ? QString() : QStringLiteral(" \u201C") + items + QStringLiteral("\u201D"))
           + QStringLiteral(" sent to ") + to + QStringLiteral(" at ")
           + QString::fromStdString(dates::longTime(seconds)) + QStringLiteral(" on ")
           + QString::fromStdString(dates::shortDate(seconds)) + QStringLiteral(" could not be delivered.") + because
           + QStringLiteral("  Please see the Log tab of the Preferences Window for details.");
}

// The recipients and the cause go in as they came; the time and the day are
// the sending moment's; the cause is a sentence of its own.
TEST(DeliveryFailed, TheWording)
{
    struct row {
        std::string recipients;
        std::string sentDate;
        std::string cause;
        QString shownRecipients;
        double seconds;
        QString because;
    };
    const std::vector<row> rows = {
        {"Ann Lee;Bo", "3900000000", "", "Ann Lee;Bo", 3900000000.0, ""},
        {"", "3900000000", "", "", 3900000000.0, ""},
        // Placeholders inside the remote text are shown as they are.
        {"$2 $3 $1 %1", "3900000000.5", "$1 $4", "$2 $3 $1 %1", 3900000000.5, "  The reason given: $1 $4."},
        {"<b>Eve</b>", "3900000000", "", "<b>Eve</b>", 3900000000.0, ""},
        // A date that is no number, or none a calendar shows, is 0; the
        // number is read without an exponent.
        {"Ann", "soon", "", "Ann", 0, ""},
        {"Ann", "1e999", "", "Ann", 1, ""},
        {"Ann", "99999999999999999999999", "", "Ann", 0, ""},
        {"bob", "3900000000", "the disk of bob had no room for it until its delivery period ended", "bob", 3900000000.0,
         "  The reason given: the disk of bob had no room for it until its delivery period ended."},
        {"bob", "3900000000", "Delivery period expired.", "bob", 3900000000.0,
         "  The reason given: Delivery period expired."},
    };
    for (const row& r : rows)
        EXPECT_EQ(deliveryFailedText(r.recipients, r.sentDate, r.cause, "").toStdString(),
                  expectedText(r.shownRecipients, r.seconds, r.because).toStdString())
            << r.recipients << " / " << r.sentDate << " / " << r.cause;
}

// A recipients text from the network as long as a message may be is cut
// before the notice lays it out.
TEST(DeliveryFailed, AHugeRecipientsTextIsCut)
{
    const QString text = deliveryFailedText(std::string(5'000'000, 'a'), "0", "", "");
    EXPECT_LT(text.size(), 1200);
    EXPECT_TRUE(text.contains(QString(1000, QChar('a')) + QChar(0x2026)));
}

// The items that came back are named, so that two returns to one person
// tell which is which; a long list (a drop of many, or a peer's made-up
// one) is cut to a line or two, and its placeholders are shown as they are.
TEST(DeliveryFailed, TheItemsAreNamedAndALongListIsCut)
{
    EXPECT_EQ(deliveryFailedText("bob", "3900000000", "", "note7.txt").toStdString(),
              expectedText("bob", 3900000000.0, {}, "note7.txt").toStdString());
    EXPECT_EQ(deliveryFailedText("bob", "3900000000", "", "a $1.txt, photos").toStdString(),
              expectedText("bob", 3900000000.0, {}, "a $1.txt, photos").toStdString());
    std::string many;
    for (int i = 0; i < 10'000; ++i)
        many += (i ? ", item" : "item") + std::to_string(i) + ".txt";
    const QString text = deliveryFailedText("bob", "3900000000", "", many);
    EXPECT_LT(text.size(), 400);
    EXPECT_TRUE(text.startsWith(QStringLiteral("The item(s) \u201Citem0.txt, item1.txt, "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QChar(0x2026) + QStringLiteral("\u201D sent to bob at "))) << text.toStdString();
}

TEST(PlaceholderText, FillsEachPlaceholderOnceWhereItStands)
{
    EXPECT_EQ(fillPlaceholders(QStringLiteral("$1 and $2"), {{"$2", "x$1"}, {"$1", "y$2"}}),
              QStringLiteral("y$2 and x$1"));
    EXPECT_EQ(fillPlaceholders(QStringLiteral("$1 $1"), {{"$1", "a"}}), QStringLiteral("a $1"));
    EXPECT_EQ(fillPlaceholders(QStringLiteral("none"), {{"$1", "a"}}), QStringLiteral("none"));
}

class DeliveryFailedNotice : public ::testing::Test {
protected:
    WindowDeliveryFailed* open(const std::string& to, const std::string& cause = {}, const std::string& items = {})
    {
        return showDeliveryFailed(
            nullptr, [this](int tab) { tabs.push_back(tab); }, to, "3900000000", cause, items);
    }

    testing::TestApplication application;
    std::vector<int> tabs;
};

// Every way of closing a notice; each notice closes on its own.
TEST_F(DeliveryFailedNotice, ClosesByOKReturnAndTheCloseWindowItem)
{
    QPointer<WindowDeliveryFailed> byOK = open("a");
    QPointer<WindowDeliveryFailed> byReturn = open("b");
    QPointer<WindowDeliveryFailed> byMenu = open("c");
    for (const auto& notice : {byOK, byReturn, byMenu}) {
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->isVisible());
    }
    byOK->OK_but->click();
    EXPECT_FALSE(byOK->isVisible());
    EXPECT_TRUE(byReturn->isVisible());

    byReturn->log_but->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(byReturn->log_but, &enter);
    EXPECT_FALSE(byReturn->isVisible());
    EXPECT_TRUE(tabs.empty());

    menuItemStates items;
    EXPECT_FALSE(items.enabled("fileCloseWindow"));
    byMenu->enableMenuItems(items);
    EXPECT_TRUE(items.enabled("fileCloseWindow"));
    EXPECT_FALSE(byMenu->menuItemChosen("EditCopy"));
    EXPECT_TRUE(byMenu->isVisible());
    EXPECT_FALSE(byMenu->menuItemChosen("fileCloseWindow"));
    EXPECT_FALSE(byMenu->isVisible());

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(byOK.isNull() && byReturn.isNull() && byMenu.isNull());
}

// Through the menu bar: the notice in front enables File > Close Window,
// and choosing it (or Ctrl+W) closes that notice.
TEST_F(DeliveryFailedNotice, TheMenuBarsCloseWindowClosesTheNoticeInFront)
{
    Menu menu;
    QPointer<WindowDeliveryFailed> behind = open("a");
    QPointer<WindowDeliveryFailed> front = open("b");
    front->activateWindow();
    QCoreApplication::processEvents();
    if (QApplication::activeWindow() != front)
        GTEST_SKIP() << "this platform does not activate windows";
    menu.enableMenuItems();
    EXPECT_TRUE(menu.item("fileCloseWindow")->isEnabled());
    menu.item("fileCloseWindow")->trigger();
    EXPECT_FALSE(front && front->isVisible());
    EXPECT_TRUE(behind->isVisible());
    behind->close();
}

// "Open log" shows the preferences window on its Log tab and leaves the notice open.
TEST_F(DeliveryFailedNotice, OpenLogShowsTheLogTab)
{
    WindowDeliveryFailed* notice = open("a");
    notice->log_but->click();
    EXPECT_EQ(tabs, std::vector<int>{5});
    EXPECT_TRUE(notice->isVisible());
    notice->close();
}

// Remote text is shown as plain text, never as markup.
TEST_F(DeliveryFailedNotice, ShowsRecipientsAsPlainText)
{
    WindowDeliveryFailed* notice = open("<b>Eve</b>", {}, "<i>note7</i>.txt");
    EXPECT_EQ(notice->explanation_lbl->textFormat(), Qt::PlainText);
    EXPECT_TRUE(notice->explanation_lbl->text().contains(QStringLiteral("<b>Eve</b>")));
    EXPECT_TRUE(notice->explanation_lbl->text().contains(QStringLiteral("<i>note7</i>.txt")));
    EXPECT_EQ(notice->windowTitle(), QStringLiteral("Delivery Failed"));
    EXPECT_EQ(notice->OK_but->x(), 313);
    EXPECT_GT(notice->OK_but->y(), notice->explanation_lbl->geometry().bottom());
    notice->close();
}

// A cause (a returned mail's is at most a few hundred characters) makes the
// notice taller as its lines need: all of the explanation shows, and the
// buttons stay below it; without one the notice keeps its layout.
TEST_F(DeliveryFailedNotice, ACauseMakesTheNoticeTallerWithTheButtonsBelowIt)
{
    WindowDeliveryFailed* plain = open("bob");
    const int plainHeight = plain->height();
    EXPECT_EQ(plain->OK_but->geometry(), QRect(313, 97, 69, 20));
    std::string cause;
    while (cause.size() < 300)
        cause += "the disk had no room ";
    WindowDeliveryFailed* notice = open("bob", cause);
    QLabel* explanation = notice->explanation_lbl;
    EXPECT_GE(explanation->height(), explanation->heightForWidth(explanation->width()));
    EXPECT_GT(notice->height(), plainHeight);
    EXPECT_GT(notice->OK_but->y(), explanation->geometry().bottom());
    EXPECT_GT(notice->log_but->y(), explanation->geometry().bottom());
    EXPECT_EQ(notice->OK_but->x(), 313);
    plain->close();
    notice->close();
}

} // namespace
} // namespace velloq
