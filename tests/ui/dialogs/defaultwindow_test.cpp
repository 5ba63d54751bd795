// The hidden default window: it carries the application's menu bar, finds
// every item by its name, and never shows.
#include "ui/dialogs/defaultwindow.h"

#include "app/menu.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>

#include <string>
#include <vector>

namespace velloq {
namespace {

// Each accessor: the item it finds, its text as shown (no access-key
// ampersand) and its shortcut as this desktop writes it.
TEST(DefaultWindow, ItsAccessorsFindTheItemsOfTheMenuBar)
{
    Menu menu;
    Window1 window;
    struct row {
        const char* name;
        QAction* found;
        const char* shown;
        const char* keys;
    };
    const std::vector<row> rows = {
        {"theFileMenu", window.theFileMenu(), "File", ""},
        {"fileOpenAutoSaveLocation", window.fileOpenAutoSaveLocation(), "Open Folder of Received Files", "Ctrl+O"},
        {"fileScanNetwork", window.fileScanNetwork(), "Scan Network", "Ctrl+K"},
        {"fileCloseWindow", window.fileCloseWindow(), "Close Window", "Ctrl+W"},
        {"FileBringToFront", window.FileBringToFront(), "Bring All Windows to Front", ""},
        {"UntitledSeparator", window.UntitledSeparator(), "", ""},
        {"FileQuit", window.FileQuit(), "Quit", "Ctrl+Q"},
        {"EditMenu", window.EditMenu(), "Edit", ""},
        {"EditCut", window.EditCut(), "Cut", "Ctrl+X"},
        {"EditCopy", window.EditCopy(), "Copy", "Ctrl+C"},
        {"EditPaste", window.EditPaste(), "Paste", "Ctrl+V"},
        {"EditClear", window.EditClear(), "Clear", ""},
        {"EditSelectAll", window.EditSelectAll(), "Select All", "Ctrl+A"},
        {"editPrefs", window.editPrefs(), "Preferences...", "Ctrl+,"},
        {"HelpMenu", window.HelpMenu(), "Help", ""},
        {"HelpLocal", window.HelpLocal(), "Velloq! Help", "Ctrl+?"},
        {"HelpZTRwebsite", window.HelpZTRwebsite(), "Zentrova Software Web Site", ""},
        {"helpEmail", window.helpEmail(), "Email Zentrova Software", ""},
        {"HelpDownloadPDF", window.HelpDownloadPDF(), "Download PDF Manual", ""},
        {"HelpSupport", window.HelpSupport(), "Technical Support", ""},
        {"UntitledSeparator1", window.UntitledSeparator1(), "", ""},
        {"HelpNewVersion", window.HelpNewVersion(), "Check For New Version", ""},
        {"UntitledSeparator2", window.UntitledSeparator2(), "", ""},
        {"AppleAbout", window.AppleAbout(), "About Velloq!", ""},
    };
    for (const row& r : rows) {
        ASSERT_NE(r.found, nullptr) << r.name;
        const QAction* item = r.found->menu() ? r.found->menu()->menuAction() : r.found;
        // An ampersand before a letter marks the access key and does not show.
        EXPECT_EQ(item->text().remove(QChar('&')).toStdString(), r.shown) << r.name;
        EXPECT_EQ(item->shortcut().toString(QKeySequence::PortableText).toStdString(), r.keys) << r.name;
        EXPECT_EQ(item->isSeparator(), std::string(r.shown).empty()) << r.name;
        // The window's bar shows the shared items: enabling one by its name
        // enables it here.
        if (!r.found->menu()) {
            EXPECT_EQ(r.found, menu.item(r.name)) << r.name;
        }
    }
    EXPECT_EQ(window.itemNamed("nothing"), nullptr);
}

TEST(DefaultWindow, ItsMenusInOrderAndItsField)
{
    Menu menu;
    Window1 window;
    std::vector<std::string> titles;
    for (QAction* title : window.findChild<QMenuBar*>()->actions())
        titles.push_back(title->menu()->objectName().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"theFileMenu", "EditMenu", "HelpMenu"}));
    EXPECT_EQ(window.windowTitle(), QStringLiteral(" window1"));
    EXPECT_EQ(window.scrap->geometry(), QRect(33, 27, 224, 153));
    EXPECT_TRUE(window.scrap->toPlainText().isEmpty());
    EXPECT_EQ(Window1::current(), &window);
}

// Whatever asks it to show, it stays hidden; closing it is never refused.
TEST(DefaultWindow, NeverShows)
{
    Menu menu;
    Window1 window;
    window.show();
    window.setVisible(true);
    window.showNormal();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.close());
}

} // namespace
} // namespace velloq
