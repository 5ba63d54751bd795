#pragma once
// The program's default window: made hidden at start-up and never shown. It
// carries the application's menu bar, with its File, Edit and Help menus,
// and an empty text field that nothing reads. Each item of the bar is
// reached through an accessor named like it.
#include <QAction>
#include <QTextEdit>
#include <QWidget>

#include <string>

namespace velloq {

class Window1 : public QWidget {
public:
    // Made after the menu bar (Menu), once, and kept for the run.
    Window1();
    ~Window1() override;

    // The default window of the run, or nullptr.
    static Window1* current();

    // Stays hidden whatever asks it to show.
    void setVisible(bool visible) override;

    // The item or menu of that name on this window's menu bar (a menu as
    // its title item), or nullptr.
    QAction* itemNamed(const std::string& name) const;

    QAction* theFileMenu() const { return itemNamed("theFileMenu"); }
    QAction* fileOpenAutoSaveLocation() const { return itemNamed("fileOpenAutoSaveLocation"); }
    QAction* fileScanNetwork() const { return itemNamed("fileScanNetwork"); }
    QAction* fileCloseWindow() const { return itemNamed("fileCloseWindow"); }
    QAction* FileBringToFront() const { return itemNamed("FileBringToFront"); }
    QAction* UntitledSeparator() const { return itemNamed("UntitledSeparator"); }
    QAction* FileQuit() const { return itemNamed("FileQuit"); }
    QAction* EditMenu() const { return itemNamed("EditMenu"); }
    QAction* EditCut() const { return itemNamed("EditCut"); }
    QAction* EditCopy() const { return itemNamed("EditCopy"); }
    QAction* EditPaste() const { return itemNamed("EditPaste"); }
    QAction* EditClear() const { return itemNamed("EditClear"); }
    QAction* EditSelectAll() const { return itemNamed("EditSelectAll"); }
    QAction* editPrefs() const { return itemNamed("editPrefs"); }
    QAction* HelpMenu() const { return itemNamed("HelpMenu"); }
    QAction* HelpLocal() const { return itemNamed("HelpLocal"); }
    QAction* HelpZTRwebsite() const { return itemNamed("HelpZTRwebsite"); }
    QAction* helpEmail() const { return itemNamed("helpEmail"); }
    QAction* HelpDownloadPDF() const { return itemNamed("HelpDownloadPDF"); }
    QAction* HelpSupport() const { return itemNamed("HelpSupport"); }
    QAction* UntitledSeparator1() const { return itemNamed("UntitledSeparator1"); }
    QAction* HelpNewVersion() const { return itemNamed("HelpNewVersion"); }
    QAction* UntitledSeparator2() const { return itemNamed("UntitledSeparator2"); }
    QAction* AppleAbout() const { return itemNamed("AppleAbout"); }

    QTextEdit* scrap;
};

} // namespace velloq
