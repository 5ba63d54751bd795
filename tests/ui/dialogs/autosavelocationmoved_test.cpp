// The auto-save-folder notice: how the path is cut to fit, the layout as the
// window widens, and each way the notice closes.
#include "ui/dialogs/autosavelocationmoved.h"

#include "support/testapplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

namespace velloq {
namespace {

// A single UTF-16 unit, so it adds one to a text's size and chopped(1) takes it off again.
const QString ellipsis(QChar(0x2026));

// Every character is charWidth wide, the ellipsis ellipsisWidth.
std::function<int(const QString&)> widths(int charWidth, int ellipsisWidth)
{
    // Captured by value because the returned function outlives both parameters.
    return [=](const QString& text) {
        int width = 0;
        // The loop walks UTF-16 units, so a character outside the basic plane arrives as two. Its
        // low half counts 0 and the pair is as wide as one character.
        for (QChar c : text)
            width += c == QChar(0x2026) ? ellipsisWidth : c.isLowSurrogate() ? 0 : charWidth;
        return width;
    };
}

TEST(AutoSaveLocationPath, IsCutToFit)
{
    struct row {
        const char* what;
        QString path;
        int available;
        int charWidth;
        int ellipsisWidth;
        QString shown;
    };
    const QString path = QStringLiteral("/home/ann/Velloq");
    // The path has 16 characters. With 15 pixels at 1 each, the ellipsis takes 1 and 14 characters
    // stay; with 4, three stay. An ellipsis as wide as the room or wider leaves the path uncut. In
    // the last row the text measures 5 against 4, and the pair counts 1, so "ab" and the whole
    // pair fit beside the ellipsis.
    const std::vector<row> rows = {
        {"narrower", path, 100, 1, 1, path},
        {"exactly as wide", path, 16, 1, 1, path},
        {"one pixel wider", path, 15, 1, 1, QStringLiteral("/home/ann/Vell") + ellipsis},
        {"much too wide", path, 4, 1, 1, QStringLiteral("/ho") + ellipsis},
        {"no room for the ellipsis", path, 1, 1, 1, path},
        {"room for the ellipsis alone", path, 2, 5, 1, QStringLiteral("/h")},
        {"ellipsis as wide as the room", path, 3, 5, 3, path},
        // A character outside the basic plane is never split.
        {"wide character", QStringLiteral("ab") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("cd"), 4, 1, 1,
         QStringLiteral("ab") + QString::fromUtf8("\xF0\x9F\x98\x80") + ellipsis},
    };
    for (const row& r : rows)
        EXPECT_EQ(cutPathToFit(r.path, r.available, widths(r.charWidth, r.ellipsisWidth)).toStdString(),
                  r.shown.toStdString())
            << r.what;
}

class AutoSaveNotice : public ::testing::Test {
protected:
    // Some tests end with their notice still open. This body runs before the members are
    // destroyed, so the widget goes while the application object and the tabs its callback writes
    // to still exist.
    ~AutoSaveNotice() override
    {
        if (WindowAutoSaveLocationMoved* open = WindowAutoSaveLocationMoved::current())
            delete open;
    }

    // Dereferences current() unchecked, so it relies on a notice being open after the call. With
    // one already open it returns that same window.
    WindowAutoSaveLocationMoved& show(const std::string& path)
    {
        showAutoSaveLocationMoved([this](int tab) { tabs.push_back(tab); }, path);
        return *WindowAutoSaveLocationMoved::current();
    }

    testing::TestApplication application;
    std::vector<int> tabs;
};

// Each way of closing: whether it opened the Receiving tab. A closed notice
// is gone and the next one is fresh.
TEST_F(AutoSaveNotice, ClosesAndOpensTheReceivingTab)
{
    struct row {
        const char* what;
        std::function<void(WindowAutoSaveLocationMoved&)> act;
        // The tab numbers the callback must have received, in order; empty when the notice closes
        // without opening the preferences.
        std::vector<int> tabs;
    };
    const std::vector<row> rows = {
        {"OK", [](WindowAutoSaveLocationMoved& w) { w.OK_but->click(); }, {}},
        {"Return",
         [](WindowAutoSaveLocationMoved& w) {
             // The key goes to the Preferences button, yet no tab is expected: Return has to act
             // as OK, not press the button that receives it.
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(w.pref_but, &enter);
         },
         {}},
        {"Open Preferences Window", [](WindowAutoSaveLocationMoved& w) { w.pref_but->click(); }, {0}},
        {"Close Window", [](WindowAutoSaveLocationMoved& w) { EXPECT_FALSE(w.menuItemChosen("fileCloseWindow")); }, {}},
        {"close box", [](WindowAutoSaveLocationMoved& w) { w.close(); }, {}},
    };
    for (const row& r : rows) {
        // The rows share one fixture, so an earlier row's tab would otherwise count here.
        tabs.clear();
        // QPointer turns null when the widget is destroyed, which lets the checks below look at it
        // after it closed.
        QPointer<WindowAutoSaveLocationMoved> notice = &show("/home/ann/Velloq");
        EXPECT_TRUE(notice->isVisible()) << r.what;
        menuItemStates items;
        notice->enableMenuItems(items);
        EXPECT_TRUE(items.enabled("fileCloseWindow"));
        r.act(*notice);
        EXPECT_EQ(tabs, r.tabs) << r.what;
        // No event loop runs here, so a deletion put off by deleteLater has to be delivered by
        // hand before the pointer can be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(notice.isNull()) << r.what;
        EXPECT_EQ(WindowAutoSaveLocationMoved::current(), nullptr) << r.what;
    }
}

// A second notice while one is open replaces its path and help tag.
TEST_F(AutoSaveNotice, ASecondNoticeReplacesThePath)
{
    WindowAutoSaveLocationMoved& first = show("/a/one");
    WindowAutoSaveLocationMoved& second = show("/b/<two>");
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.autoSaveLocation_cnv->shownText(), QStringLiteral("/b/<two>"));
    // The tag holds the path escaped, because Qt may read a tool tip as rich text; the canvas
    // keeps the raw characters.
    EXPECT_TRUE(second.autoSaveLocation_cnv->toolTip().contains(QStringLiteral("/b/&lt;two&gt;")));
}

// The buttons stay at the right edge and the path gets the room as the
// window widens; its height never changes.
TEST_F(AutoSaveNotice, WideningShowsMoreOfThePath)
{
    const std::string longPath = "/home/ann/" + std::string(200, 'x') + "/Velloq";
    WindowAutoSaveLocationMoved& notice = show(longPath);
    EXPECT_EQ(notice.OK_but->geometry(), QRect(313, 118, 69, 20));
    // QRect::right() is x + width - 1, hence the 1 added to get the edge: 301, 12 pixels left of
    // OK at 313.
    EXPECT_EQ(notice.pref_but->geometry().right() + 1, 301);
    EXPECT_EQ(notice.pref_but->text(), QStringLiteral("Open Preferences Window"));
    EXPECT_EQ(notice.minimumHeight(), notice.maximumHeight());
    const QString narrow = notice.autoSaveLocation_cnv->shownText();
    EXPECT_TRUE(narrow.endsWith(ellipsis));

    // 100 pixels more move both buttons by 100: 313 to 413 and 301 to 401.
    notice.resize(notice.width() + 100, notice.height());
    EXPECT_EQ(notice.OK_but->x(), 413);
    EXPECT_EQ(notice.pref_but->geometry().right() + 1, 401);
    EXPECT_EQ(notice.autoSaveLocation_cnv->width(), 462);
    const QString wide = notice.autoSaveLocation_cnv->shownText();
    EXPECT_GT(wide.size(), narrow.size());
    // Without its ellipsis, the shown text must be the beginning of the path: the cut drops the
    // end.
    EXPECT_TRUE(QString::fromStdString(longPath).startsWith(wide.chopped(1)));
}

} // namespace
} // namespace velloq
