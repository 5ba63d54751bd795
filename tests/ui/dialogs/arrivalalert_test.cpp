// The arrival alert window: what it opens, reveals and refuses, its title
// and rows as plain text, the Open button, and closing.
#include "support/arrivalalertfixture.h"

#include "app/desktopapplication.h"
#include "app/menu.h"
#include "platform/dates.h"
#include "ui/dialogs/arrivalalertsafety.h"
#include "ui/dialogs/noprogramnotice.h"

#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <functional>
#include <iterator>

namespace velloq::testing {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms readWrite = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms executable = readWrite | fs::perms::owner_exec;

std::string programBytes()
{
    // A real program from the system gives content that is recognisable without a telling name or
    // an execute bit. If it can't be read the result is empty, and the file made from it is no
    // program.
    std::ifstream in("/bin/true", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AlertOpening : public ArrivalAlertTest {
protected:
    // Each runnable item, if it ever ran, would leave this file behind.
    std::string ranMarker() const { return (elsewhere / "ran").string(); }
    std::string script() const { return "#!/bin/sh\ntouch '" + ranMarker() + "'\n"; }

    // Each runnable item carries one telling sign, so that a check that stops working shows up in
    // its own case. "run" has no "#!" line and relies on its execute bit, readme.txt hides a
    // script behind a document's name, and tool.py has neither "#!" nor execute bit and is known
    // by its type.
    void SetUp() override
    {
        doc = file("notes.txt", "plain words\n");
        pdf = file("report.pdf", "%PDF-1.4\n");
        sub = folder("photos");
        marked = file("run", "touch '" + ranMarker() + "'\n", executable);
        shebang = file("readme.txt", script());
        desktop =
            file("launcher.desktop", "[Desktop Entry]\nType=Application\nName=x\nExec=touch " + ranMarker() + "\n");
        program = file("picture", programBytes());
        python = file("tool.py", "import os\nopen('" + ranMarker() + "', 'w')\n");
        secret = elsewhere / "secret.txt";
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // link to it is used.
        std::ofstream(secret) << "not received\n";
        // The link itself lies in the received files' folder and only its target lies outside, so
        // a check of the bare path would let it through.
        fs::create_symlink(secret, files / "link.txt");
        link = files / "link.txt";
    }

    fs::path doc, pdf, sub, marked, shebang, desktop, program, python, secret, link;
};

TEST_F(AlertOpening, OpensDocumentsRevealsFoldersAndWhatCouldRunAndRefusesWhatLiesElsewhere)
{
    // Expected paths are canonical because the opener is handed resolved paths; a temporary folder
    // reached through a link would otherwise not match.
    const std::string f = fs::canonical(files).string() + "/";
    struct Case {
        const char* what;
        std::vector<int> rows;
        bool open;
        // One entry for each call on the opener, in order. Items launched get a call each, while a
        // reveal names its items in a single call, joined by " | ".
        std::vector<std::string> asked;
    };
    // Rows: 0 notes.txt, 1 report.pdf, 2 photos/, 3 run (execute bit), 4
    // readme.txt (a "#!" script), 5 launcher.desktop, 6 picture (a program
    // without execute bit), 7 tool.py, 8 a link to a file elsewhere, 9 an
    // item elsewhere, 10 an item deleted since it arrived.
    const std::vector<Case> cases = {
        {"two documents and a folder",
         {0, 1, 2},
         true,
         {"launch " + f + "notes.txt", "launch " + f + "report.pdf", "reveal " + f + "photos"}},
        {"reveal launches nothing", {0, 2}, false, {"reveal " + f + "notes.txt | " + f + "photos"}},
        {"execute bit", {3}, true, {"reveal " + f + "run"}},
        {"script by its first line", {4}, true, {"reveal " + f + "readme.txt"}},
        {"desktop entry", {5}, true, {"reveal " + f + "launcher.desktop"}},
        {"program by its content", {6}, true, {"reveal " + f + "picture"}},
        {"script by its type", {7}, true, {"reveal " + f + "tool.py"}},
        {"runnable among documents, in row order",
         {0, 3, 1},
         true,
         {"launch " + f + "notes.txt", "launch " + f + "report.pdf", "reveal " + f + "run"}},
        {"a link out of the folder", {8}, true, {"refuse \"link.txt\" was not opened."}},
        {"a link out of the folder, revealed", {8}, false, {"refuse \"link.txt\" was not opened."}},
        {"an item elsewhere", {0, 9}, true, {"launch " + f + "notes.txt", "refuse \"secret.txt\" was not opened."}},
        {"deleted since", {10}, true, {}},
        {"nothing selected, open", {}, true, {"open folder " + fs::canonical(files).string()}},
        {"nothing selected, reveal", {}, false, {"open folder " + fs::canonical(files).string()}},
    };
    // The file has to exist while the window is built, so that it gets row 10, and is deleted only
    // afterwards. Choosing that row then asks the opener for nothing, not even a refusal.
    const fs::path gone = file("gone.txt", "x");
    WindowAlert* window = openWindow({doc, pdf, sub, marked, shebang, desktop, program, python, link, secret, gone});
    fs::remove(gone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        opener->asked.clear();
        select(*window, c.rows);
        // True asks to open and false to reveal. With true, folders and runnable items are still
        // only revealed; with no row selected, both modes open the folder for received files.
        window->openSelectedRows(c.open);
        EXPECT_EQ(opener->asked, c.asked);
    }
    EXPECT_FALSE(fs::exists(ranMarker()));
}

TEST_F(AlertOpening, ButtonsAndClicksAskForTheirMode)
{
    WindowAlert* window = openWindow({doc, sub});
    const std::string f = fs::canonical(files).string() + "/";
    select(*window, {0, 1});
    // "Open" splits the selection into a launch for the document and a reveal for the folder,
    // whereas the location button below reveals both in one call.
    window->open_bvb->click();
    window->showLocation_bvb->click();
    EXPECT_EQ(opener->asked, (std::vector<std::string>{"launch " + f + "notes.txt", "reveal " + f + "photos",
                                                       "reveal " + f + "notes.txt | " + f + "photos"}));

    // A double-click opens; an Alt-click on a row reveals what is selected as it comes in.
    opener->asked.clear();
    select(*window, {0});
    QWidget* rows = window->files_lb->viewport();
    // visualItemRect answers in the viewport's coordinates, which is why the events go to the
    // viewport and not to the list itself.
    const QPointF onRow = window->files_lb->visualItemRect(window->files_lb->item(1)).center();
    const auto mouse = [&](QEvent::Type type, Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(type, onRow, rows->mapToGlobal(onRow), Qt::LeftButton, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(rows, &event);
    };
    // The pointer is on row 1 but row 0 is selected, and notes.txt is what gets launched: the
    // double-click acts on the selection, not on the row it hits.
    mouse(QEvent::MouseButtonDblClick, Qt::NoModifier);
    // The selection is made again so that the Alt-click starts from row 0 alone, whatever the
    // double-click did to it.
    window->files_lb->clearSelection();
    window->files_lb->item(0)->setSelected(true);
    // The press lands on row 1, yet notes.txt in row 0 is revealed, so the selection is read
    // before the press can change it. The release and the plain press that follow add no entry.
    mouse(QEvent::MouseButtonPress, Qt::AltModifier);
    mouse(QEvent::MouseButtonRelease, Qt::AltModifier);
    mouse(QEvent::MouseButtonPress, Qt::NoModifier);
    EXPECT_EQ(opener->asked, (std::vector<std::string>{"launch " + f + "notes.txt", "reveal " + f + "notes.txt"}));
}

TEST_F(AlertOpening, MissingFolderForReceivedFilesIsSaidPlainly)
{
    WindowAlert* window = openWindow({});
    // The folder goes away only after the window is open. With no rows to choose, openSelectedRows
    // turns to the folder itself and has to refuse it.
    fs::remove_all(files);
    window->openSelectedRows(true);
    ASSERT_EQ(opener->asked, std::vector<std::string>{"refuse The folder for received files was not opened."});
    EXPECT_NE(opener->explanations.front().find(files.string()), std::string::npos);
}

TEST_F(AlertOpening, TheDesktopOpenerLaunchesNothingThatCouldRun)
{
    std::vector<QUrl> handed;
    // The callback takes the place of the desktop, so an address in "handed" is one the opener
    // would have passed on. The second argument, called when no program is found, is not needed
    // here.
    desktopItemOpener real([&handed](const QUrl& url, const std::function<void()>&) { handed.push_back(url); });
    for (const fs::path& item : {marked, shebang, desktop, program, python}) {
        SCOPED_TRACE(item.string());
        // Clearing first lets the count of one stand for this item alone.
        app.alerts.clear();
        real.launch(item.string());
        ASSERT_EQ(app.alerts.size(), 1u);
        EXPECT_EQ(app.alerts.front().message, "\"" + item.filename().string() + "\" was not opened.");
    }
    EXPECT_TRUE(handed.empty());
    // A plain document does get through, which shows that the empty list above comes from the
    // refusals and not from a callback that is never reached.
    real.launch(doc.string());
    EXPECT_EQ(handed, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(fs::canonical(doc).string()))});
    EXPECT_FALSE(fs::exists(ranMarker()));
}

// The desktop found no program for a document: a window says so, names the
// file and its kind, and shows the file in the file manager when asked. The
// answer comes from the event loop, once the opener may be gone.
TEST_F(AlertOpening, ADocumentNoProgramOpensIsSaidInAWindowThatOffersTheFileManager)
{
    // The callbacks are kept instead of called, which lets the test report each failure at a
    // moment of its choosing.
    std::vector<std::function<void()>> failures;
    std::vector<std::vector<std::string>> revealed;
    const auto newOpener = [&] {
        return std::make_unique<desktopItemOpener>(
            [&failures](const QUrl&, std::function<void()> failed) { failures.push_back(std::move(failed)); },
            [&revealed](const std::vector<std::string>& paths) { revealed.push_back(paths); });
    };
    // The opener is a temporary and is destroyed at the end of this statement, before its failure
    // callback runs. The callback must therefore carry all it needs and not refer back to the
    // opener.
    newOpener()->launch(pdf.string());
    newOpener()->launch(doc.string());
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(app.alerts.empty());

    // Answers are used in order: the notice for report.pdf is told to show the file, and the one
    // for notes.txt gets 1, which is "OK".
    app.answers = {noProgramNotice::showInFileManager, 1};
    failures[0]();
    ASSERT_EQ(app.alerts.size(), 1u);
    const StandardAlert& alert = app.alerts.front();
    EXPECT_EQ(alert.message, "\"report.pdf\" was not opened.");
    EXPECT_EQ(alert.explanation, "No program on this computer opens this kind of file (PDF document). In the file "
                                 "manager you can open it with a program of your choice.");
    EXPECT_EQ(alert.defaultButtonCaption, "OK");
    EXPECT_EQ(alert.cancelButtonCaption, "Show in File Manager");
    // Return and Escape both just close it.
    EXPECT_EQ(alert.whichIsDefaultButton, 1);
    EXPECT_EQ(alert.whichIsCancelButton, 1);
    EXPECT_EQ(revealed, std::vector<std::vector<std::string>>{{fs::canonical(pdf).string()}});

    // "OK" shows nothing more.
    failures[1]();
    EXPECT_EQ(app.alerts.size(), 2u);
    EXPECT_EQ(revealed.size(), 1u);
}

TEST(AlertRefusal, NamesInTheDesktopsAlertAreShownAsTheyAre)
{
    DesktopApplication desktop;
    std::vector<QString> shown;
    // Queued before refuse is called, this runs inside the alert's own event loop. It has to
    // accept the box, or refuse would not return and the test would hang.
    QTimer::singleShot(0, [&shown] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                for (const QLabel* label : box->findChildren<QLabel*>())
                    if (!label->text().isEmpty()) {
                        // Left to detect the format itself, a label would take the tags in a file
                        // name for markup and show the name in bold.
                        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
                        shown.push_back(label->text());
                    }
                box->accept();
            }
    });
    desktopItemOpener().refuse("\"<b>$1</b>\" was not opened.", "It lies in <i>elsewhere</i>.");
    EXPECT_EQ(shown, (std::vector<QString>{"\"<b>$1</b>\" was not opened.", "It lies in <i>elsewhere</i>."}));
}

TEST_F(AlertOpening, SafetyChecksTable)
{
    const std::vector<std::string> folders{files.string()};
    EXPECT_TRUE(arrivalAlertSafety::insideFolders(doc.string(), folders));
    // This path leaves the folder and comes back into it, so it has to be resolved before it is
    // compared.
    EXPECT_TRUE(arrivalAlertSafety::insideFolders((files / ".." / "Velloq! Files" / "notes.txt").string(), folders));
    EXPECT_TRUE(arrivalAlertSafety::insideFolders(files.string(), folders));
    EXPECT_FALSE(arrivalAlertSafety::insideFolders(secret.string(), folders));
    // The link's target decides, not the place of the link.
    EXPECT_FALSE(arrivalAlertSafety::insideFolders(link.string(), folders));
    EXPECT_FALSE(arrivalAlertSafety::insideFolders((files / ".." / "elsewhere" / "secret.txt").string(), folders));
    // A folder whose name merely begins like the auto-save folder's.
    fs::create_directories(scratch / "Velloq! Files2");
    std::ofstream(scratch / "Velloq! Files2" / "x") << "x";
    // Comparing characters alone would accept this path, since "Velloq! Files" is the beginning of
    // "Velloq! Files2"; whole folder names have to match.
    EXPECT_FALSE(arrivalAlertSafety::insideFolders((scratch / "Velloq! Files2" / "x").string(), folders));
    // A folder that does not exist contains nothing, so a real document is refused.
    EXPECT_FALSE(arrivalAlertSafety::insideFolders(doc.string(), {(scratch / "none").string()}));

    EXPECT_EQ(arrivalAlertSafety::whyItCouldRun(doc), "");
    EXPECT_EQ(arrivalAlertSafety::whyItCouldRun(pdf), "");
    for (const fs::path& item : {marked, shebang, desktop, program, python})
        EXPECT_NE(arrivalAlertSafety::whyItCouldRun(item), "") << item;
}

TEST_F(ArrivalAlertTest, TitleAndRowsShowRemoteTextAsItIs)
{
    // The sender holds both markup and placeholders. If the title were filled in by repeated
    // replacement, "$2" or "%1" would be swapped for another part of it.
    const std::string sender = "<b>$2 %1</b>";
    const fs::path item = file("<b>$1 %2&amp;.txt", "x");
    WindowAlert* window = keep(new WindowAlert(message(sender, "86400.5"), itemsOf({item}), services()));
    EXPECT_EQ(window->windowTitle().toStdString(),
              " From: " + sender + " at " + dates::longTime(86400.5) + " " + dates::shortDate(86400.5));
    ASSERT_EQ(window->files_lb->count(), 1);
    EXPECT_EQ(window->files_lb->item(0)->text().toStdString(), "<b>$1 %2&amp;.txt");
    // This is the index of the last row, so one item gives 0.
    EXPECT_EQ(window->fileListUB, 0);

    // None of these gives a usable number: the first two hold no digits, and 400 nines go far
    // beyond the largest double, about 1.8e308. Each falls back to time 0 instead of failing.
    for (const std::string& date : {std::string(), std::string("no number"), std::string(400, '9')}) {
        SCOPED_TRACE(date.substr(0, 20));
        WindowAlert* undated = keep(new WindowAlert(message("ann", date), itemsOf({}), services()));
        EXPECT_EQ(undated->windowTitle().toStdString(),
                  " From: ann at " + dates::longTime(0) + " " + dates::shortDate(0));
    }
}

// The first item comes selected, so that "Open" opens it at once.
TEST_F(ArrivalAlertTest, OpenIsEnabledExactlyWhileARowIsSelected)
{
    WindowAlert* window = openWindow({file("a", "x"), file("b", "y")});
    EXPECT_TRUE(window->open_bvb->isEnabled());
    ASSERT_EQ(window->files_lb->selectedItems().size(), 1);
    EXPECT_EQ(window->files_lb->selectedItems().front()->text(), "a");
    EXPECT_TRUE(window->showLocation_bvb->isEnabled());
    select(*window, {1});
    EXPECT_TRUE(window->open_bvb->isEnabled());
    select(*window, {0, 1});
    EXPECT_TRUE(window->open_bvb->isEnabled());
    // Without a selection "Open" is off, but the location button stays on because it still has
    // something to do: it opens the folder for received files.
    window->files_lb->clearSelection();
    EXPECT_FALSE(window->open_bvb->isEnabled());
    EXPECT_TRUE(window->showLocation_bvb->isEnabled());
    EXPECT_TRUE(window->close_but->isEnabled());
    EXPECT_EQ(window->showLocation_bvb->text(), "Show in File Manager");
}

TEST_F(ArrivalAlertTest, ClosingLeavesTheTableAndDropsThePendingMark)
{
    struct Case {
        const char* how;
        std::function<void(WindowAlert&)> close;
    };
    const std::vector<Case> cases = {
        {"Close button", [](WindowAlert& w) { w.close_but->click(); }},
        {"Escape", [](WindowAlert& w) { static_cast<QDialog&>(w).reject(); }},
        {"close box", [](WindowAlert& w) { w.close(); }},
        {"Close Window item", [](WindowAlert& w) { EXPECT_FALSE(w.menuItemChosen("fileCloseWindow")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Two windows are open so that closing one shows that only its own entry leaves the table.
        WindowAlert* first = openWindow({});
        WindowAlert* second = openWindow({});
        // The id is copied because the window may no longer be used once it is closed.
        const std::string id = first->messageID;
        EXPECT_EQ(alerts->len(), 2);
        // The mark is raised only with the program in the background, so that state is set first.
        // It drops when the first window closes, even though the second is still open.
        icon.inBackground = true;
        icon.notifyWithIcon();
        ASSERT_EQ(marker->up, 1);
        c.close(*first);
        EXPECT_FALSE(alerts->defined(id));
        EXPECT_EQ(alerts->len(), 1);
        EXPECT_EQ(marker->up, 0);
        // Closing the second window empties the table, which the next case needs to count two
        // again.
        second->close();
        EXPECT_EQ(alerts->len(), 0);
    }
}

TEST_F(ArrivalAlertTest, AnswersForCloseWindowOnly)
{
    WindowAlert* window = openWindow({});
    menuItemStates items;
    window->enableMenuItems(items);
    EXPECT_TRUE(items.enabled("fileCloseWindow"));
    // The return value alone proves little, as the Close Window item also answers false after it
    // has closed the window; that the window is still visible shows that this item did nothing to
    // it.
    EXPECT_FALSE(window->menuItemChosen("EditPaste"));
    EXPECT_TRUE(window->isVisible());
}

} // namespace
} // namespace velloq::testing
