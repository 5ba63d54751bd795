// Sending from the main window: what a drop or a click on a name sends, to
// whom, and what it refuses; the drop on the list widget goes to the row under
// the drop position.
#include "ui/mainwindow/mainwindowsending.h"

#include "support/scratchfolder.h"
#include "support/testproofs.h"
#include "ui/mainwindow/peoplelistfixture.h"
#include "ui/mainwindow/peoplelistlook.h"
#include "ui/mainwindow/peoplelistwidget.h"
#include "ui/mainwindow/qtdragitems.h"
#include "ui/mainwindow/qtsendingservices.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace velloq {
namespace {

// Drives the sending code with drops and clicks given as row numbers, then reads back what one
// recording object caught. That recorder is handed over twice, as the sending services and as the
// taker of new sends, so beeps, alerts, dialogs and messages end up side by side. Its two hooks
// run in the middle of a call, which lets a test change the list or throw while an event is still
// under way. The pulse counts are checked next to the sends, since a message under way keeps its
// person's name pulsing. Later tests go through the list widget with real Qt events, and the last
// checks how mime data becomes drag items.
constexpr Color kBlack{0x00, 0x00, 0x00};

// Writes down every call of the sending services and every send.
class RecordingServices : public sendingServices, public NewSends {
public:
    // A copy of one message, taken during the send call. The item names are copied as well as the
    // attacher being held, so a test can still tell what was attached at that moment whatever
    // happens to the attacher later.
    struct sent {
        std::string kind;
        std::string text;
        std::vector<std::string> to;
        QZtransferProgressRef progress;
        // The hold a sender thread takes until it has built the message.
        std::shared_ptr<QZattacher> attacher;
        // The attached paths as the send saw them.
        std::vector<std::string> items;
    };

    // The hook runs before anything is recorded: when it throws, sends stays as it was, which is
    // how a test sees that a failed send left no message behind.
    void send(const NewSend& message) override
    {
        if (whileSending)
            whileSending();
        // The message holds its attacher under a more general type. The cast shares ownership with
        // it, and gives null for any other kind of attacher, in which case items stays empty.
        sent one{message.kind,
                 message.text,
                 {},
                 message.progress,
                 std::dynamic_pointer_cast<QZattacher>(message.attacher),
                 {}};
        for (int i = 0; i < message.destinations->len(); ++i)
            one.to.push_back(message.destinations->get(i).textValue());
        // Only file names are kept, so a file inside a dropped folder shows up as inner.txt,
        // without its folder.
        if (one.attacher)
            for (const FolderItem& item : one.attacher->attachments)
                one.items.push_back(item.path().filename().string());
        sends.push_back(one);
    }
    void beep() override { ++beeps; }
    void noteAlert(const std::string& message, const std::string& explanation) override
    {
        alerts.push_back(message + "|" + explanation);
    }
    // The person is noted before the hook runs, so a dialog that throws still counts as offered.
    // The hook runs before chosen is read, so the answer is given after the list has already
    // changed.
    std::optional<FolderItem> chooseFile(const std::string& person) override
    {
        dialogs.push_back(person);
        if (whileChoosing)
            whileChoosing();
        return chosen;
    }

    std::vector<sent> sends;
    int beeps = 0;
    std::vector<std::string> alerts;
    // Whom each open-file dialog offered to send to.
    std::vector<std::string> dialogs;
    // Empty stands for a cancelled dialog, and that is the state each test starts with.
    std::optional<FolderItem> chosen;
    // What happens on the network while the dialog is open.
    std::function<void()> whileChoosing;
    // What happens while the application takes a send.
    std::function<void()> whileSending;
};

// The people are known before the list is opened and stand by name: ann is row 0, bob row 1 and cy
// row 2. Bob is the one off-line, so row 1 is the row that must refuse, and row 3 is the first one
// past the end.
class MainWindowSending : public testing::PeopleListTest {
protected:
    MainWindowSending()
        : pulses(window, [] { return kBlack; })
    {
        know("ann", true);
        know("bob", false);
        know("cy", true);
        open();
        sending = std::make_unique<mainWindowSending>(listBox, *handler, pulses, services, services, progress, nullptr);
        // Each file holds its own name as content. The folder has one file in it, to show that a
        // folder brings its contents along, and the two links point at files that could be sent
        // themselves, so a refusal is due to the link and not to its target.
        for (const char* name : {"a.txt", "b.txt"})
            std::ofstream(scratch / name) << name;
        std::filesystem::create_directory(scratch / "folder");
        std::ofstream(scratch / "folder" / "inner.txt") << "inner";
        std::filesystem::create_symlink(scratch / "a.txt", scratch / "link");
        std::filesystem::create_symlink(scratch / "b.txt", scratch / "link2");
    }

    dragItem file(const std::string& name) const { return dragItem{FolderItem(scratch / name), false}; }
    // The absolute path names the link itself and not the file it points to; the alert texts are
    // compared with this form.
    std::string path(const std::string& name) const { return FolderItem(scratch / name).absolutePath(); }

    // The order of these members matters. pulses is built over window, and sending over pulses and
    // services, so each is declared after what it works on and is destroyed before it.
    testing::FakePulseWindow window;
    pulsingNames pulses;
    RecordingServices services;
    QZtransferProgressRef progress;
    std::unique_ptr<mainWindowSending> sending;
};

TEST_F(MainWindowSending, DropSendsOneMessageToThatRowsPersonAndLetsGoOfTheAttacher)
{
    // Covers the kinds of item in one drag: two files, a folder, an item without a file and a
    // repeat of the first file. Five items come in for row 2, and four names go out to cy: the
    // repeat and the empty item fall away, and the folder adds inner.txt.
    const std::vector<dragItem> drag{file("a.txt"), file("b.txt"), file("folder"), dragItem{}, file("a.txt")};
    sending->dests_lb_DropObject(drag, 2);

    ASSERT_EQ(services.sends.size(), 1u);
    const RecordingServices::sent& sent = services.sends[0];
    EXPECT_EQ(sent.kind, "file");
    EXPECT_EQ(sent.text, "");
    EXPECT_EQ(sent.to, std::vector<std::string>{"cy"});
    EXPECT_EQ(sent.progress, progress);
    EXPECT_EQ(sent.items, (std::vector<std::string>{"a.txt", "b.txt", "folder", "inner.txt"}))
        << "a file dropped twice is attached once; an item without a file is skipped";
    EXPECT_EQ(pulses.count("cy"), 1);
    EXPECT_EQ(sending->attachments, nullptr);
    EXPECT_EQ(services.beeps, 0);
    EXPECT_TRUE(services.alerts.empty());
}

// A person whose network drops is found gone by the next ping: the mail
// waits in the store for them, and the window says "Waiting" for it until
// its receipt (or its return) ends the pulse, as it does for anybody.
TEST_F(MainWindowSending, MailForAPersonMarkedOffLineWaitsAndTheWindowSaysSo)
{
    std::vector<std::string> underWay{"ann", "cy"};
    // The lambda captures underWay by reference, so assigning a new list further down changes the
    // answer at the next question without asking being set up again.
    pulses.askUnderWay([&](const std::string& name) { return std::ranges::find(underWay, name) != underWay.end(); });
    sending->dests_lb_DropObject({file("a.txt")}, 0);
    sending->dests_lb_DropObject({file("b.txt")}, 0);
    sending->dests_lb_DropObject({file("a.txt")}, 2);
    ASSERT_EQ(pulses.count("ann"), 2);

    people->setUnavailable("ann");
    underWay = {"cy"};
    clock.advance(1000);
    // Ann's two messages keep pulsing although neither is under way any more. The word remains
    // "Sending" because cy's message still is; it turns to "Waiting" below, once nobody's is.
    EXPECT_EQ(pulses.count("ann"), 2);
    EXPECT_TRUE(window.sendingVisible);
    EXPECT_EQ(window.sendingWord, "Sending");

    people->setUnavailable("cy");
    underWay.clear();
    clock.advance(1000);
    EXPECT_TRUE(window.sendingVisible);
    EXPECT_EQ(window.sendingWord, "Waiting");

    // The receipts that come once they are back end it.
    pulses.controlPulseTimer(true, false, "cy");
    // One call ends the pulse of one message, not of a person: cy had one drop and ann two, so
    // three calls are needed before nothing pulses.
    pulses.controlPulseTimer(true, false, "ann");
    pulses.controlPulseTimer(true, false, "ann");
    EXPECT_FALSE(pulses.any());
    EXPECT_FALSE(window.sendingVisible);
}

TEST_F(MainWindowSending, DropsThatSendNothing)
{
    struct Case {
        const char* what;
        std::vector<dragItem> drag;
        std::int32_t row;
        int beeps;
        std::vector<std::string> alerts;
    };
    // A row that can't be sent to beeps, while a drag with nothing to send from it stays silent.
    // Links are gathered into one alert, their paths separated by a carriage return. A single item
    // of the application's own cancels the whole drag: b.txt beside it is an ordinary file and
    // still isn't sent.
    const std::vector<Case> cases{
        {"an off-line name", {file("a.txt")}, 1, 1, {}},
        {"below the last name", {file("a.txt")}, 3, 1, {}},
        {"no row", {file("a.txt")}, -1, 1, {}},
        {"only symbolic links",
         {file("link"), dragItem{}, file("link2")},
         0,
         0,
         {"The following item(s) are symbolic links and will not be sent: |" + path("link") + "\r" + path("link2")}},
        {"the application's own drag", {dragItem{FolderItem(scratch / "a.txt"), true}, file("b.txt")}, 0, 0, {}},
        {"text alone", {dragItem{}}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        // Assigning a fresh recorder empties the one that sending already works with, so the
        // counts of one case don't leak into the next.
        services = RecordingServices();
        sending->dests_lb_DropObject(c.drag, c.row);
        EXPECT_TRUE(services.sends.empty()) << c.what;
        EXPECT_EQ(services.beeps, c.beeps) << c.what;
        EXPECT_EQ(services.alerts, c.alerts) << c.what;
        EXPECT_FALSE(pulses.any()) << c.what;
        EXPECT_EQ(sending->attachments, nullptr) << c.what;
    }
}

TEST_F(MainWindowSending, SymbolicLinksAreListedAndTheRestIsSentAfterTheAlert)
{
    // The plain file stands between the two links, so a loop that stopped at the first link, or
    // sent only what came before it, would fail here.
    sending->dests_lb_DropObject({file("link"), file("a.txt"), file("link2")}, 0);
    EXPECT_EQ(services.alerts,
              std::vector<std::string>{"The following item(s) are symbolic links and will not be sent: |" + path("link")
                                       + "\r" + path("link2")});
    ASSERT_EQ(services.sends.size(), 1u);
    EXPECT_EQ(services.sends[0].items, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(services.sends[0].to, std::vector<std::string>{"ann"});
}

TEST_F(MainWindowSending, EachDropIsItsOwnMessageAndOnlyTheSendHoldsItsAttacher)
{
    sending->dests_lb_DropObject({file("a.txt")}, 0);
    sending->dests_lb_DropObject({file("b.txt")}, 0);
    ASSERT_EQ(services.sends.size(), 2u);
    EXPECT_EQ(pulses.count("ann"), 2);
    EXPECT_NE(services.sends[0].attacher, services.sends[1].attacher);
    EXPECT_EQ(services.sends[1].items, std::vector<std::string>{"b.txt"}) << "nothing carries over";
    // The sender thread reads the attacher after the send call has returned,
    // on its own hold: the window has let go of it.
    EXPECT_EQ(services.sends[0].attacher->getCount(), 1);
    EXPECT_EQ(services.sends[1].attacher->getCount(), 1);
    // The weak pointers have to be taken before the recorder is cleared. Clearing drops the
    // recorder's holds, so a pointer that hasn't expired afterwards means somebody else still owns
    // that attacher.
    const std::weak_ptr<QZattacher> first = services.sends[0].attacher;
    const std::weak_ptr<QZattacher> second = services.sends[1].attacher;
    services.sends.clear();
    EXPECT_TRUE(first.expired()) << "the window keeps no sent attacher";
    EXPECT_TRUE(second.expired()) << "the window keeps no sent attacher";
}

TEST_F(MainWindowSending, AClickOffersOneFileForAnOnLineNameOnly)
{
    // True means the click is used up: the row isn't selected and no dialog opens. For an on-line
    // name the result is false, whether the dialog is cancelled or a file is sent.
    EXPECT_TRUE(sending->dests_lb_CellClick(1)) << "off-line: swallowed";
    EXPECT_TRUE(services.dialogs.empty());
    EXPECT_FALSE(listBox.selected(1));

    EXPECT_FALSE(sending->dests_lb_CellClick(0)) << "cancelled";
    EXPECT_EQ(services.dialogs, std::vector<std::string>{"ann"}) << "the dialog says whom the file goes to";
    EXPECT_TRUE(services.sends.empty());
    EXPECT_FALSE(pulses.any());

    services.chosen = FolderItem(scratch / "b.txt");
    EXPECT_FALSE(sending->dests_lb_CellClick(2));
    ASSERT_EQ(services.sends.size(), 1u);
    EXPECT_EQ(services.sends[0].kind, "file");
    EXPECT_EQ(services.sends[0].text, "");
    EXPECT_EQ(services.sends[0].to, std::vector<std::string>{"cy"});
    EXPECT_EQ(services.sends[0].items, std::vector<std::string>{"b.txt"});
    EXPECT_EQ(services.dialogs, (std::vector<std::string>{"ann", "cy"}));
    EXPECT_EQ(pulses.count("cy"), 1);
    EXPECT_EQ(sending->attachments, nullptr);
}

// A drop and a click are the list's events: what the sending behind them
// raises reaches the reporter under the event's name, and the next event
// sends as usual.
TEST_F(MainWindowSending, WhatADropOrAClickRaisesReachesTheReporterUnderTheEventAndTheNextOneSends)
{
    // The click needs a chosen file for its second firing, when the hook is gone and the dialog
    // has to lead to a send. The drop doesn't use it.
    services.chosen = FolderItem(scratch / "b.txt");
    const struct {
        const char* event;
        std::function<void()> fire;
        // The service that raises, and what it raises.
        std::function<void()>& hook;
        std::function<void()> raise;
        const char* report;
    } cases[] = {
        {"drop", [this] { sending->dests_lb_DropObject({file("a.txt")}, 0); }, services.whileSending,
         [] { throw OutOfBoundsException("the store is full"); },
         "OutOfBoundsException in WindowMain:doDropObjectEvent:  "},
        {"click", [this] { EXPECT_FALSE(sending->dests_lb_CellClick(2)); }, services.whileChoosing,
         [] { throw NilObjectException("no dialog"); }, "NilObjectException in WindowMain:cellClick:  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        app.messageBoxes.clear();
        app.quitCodes.clear();
        services.sends.clear();
        // hook is a reference to the recorder's own member, so this assignment sets the hook in
        // services even though c is const. Each case fires twice: first with the hook raising,
        // then with it removed.
        c.hook = c.raise;
        c.fire();
        EXPECT_EQ(app.messageBoxes, std::vector<std::string>{c.report});
        EXPECT_EQ(app.quitCodes, std::vector<int>{1});
        EXPECT_TRUE(services.sends.empty());
        c.hook = nullptr;
        sending->attachmentsClear();
        c.fire();
        EXPECT_EQ(services.sends.size(), 1u);
        // Still one box, the one from the first firing: the second event sent its file without
        // raising anything.
        EXPECT_EQ(app.messageBoxes.size(), 1u);
    }
    app.messageBoxes.clear();
    app.quitCodes.clear();
}

// The open-file dialog leaves the event loop running: people come, go and are
// deleted before the file is chosen.
TEST_F(MainWindowSending, AChosenFileGoesToTheNamedPersonAsTheListStandsWhenTheDialogCloses)
{
    services.chosen = FolderItem(scratch / "a.txt");

    // Bea sorts between ann and bob, so while the dialog is open cy moves from row 2 to row 3 and
    // bob takes row 2. Code that kept the row number instead of the name would send cy's file to
    // bob.
    services.whileChoosing = [this] { know("bea", true); };
    ASSERT_EQ(listBox.cell(2, 0), "cy");
    EXPECT_FALSE(sending->dests_lb_CellClick(2));
    ASSERT_EQ(listBox.cell(2, 0), "bob") << "bea came before cy in the list";
    ASSERT_EQ(services.sends.size(), 1u);
    EXPECT_EQ(services.sends[0].to, std::vector<std::string>{"cy"});
    EXPECT_EQ(pulses.count("cy"), 1);
    EXPECT_EQ(pulses.count("bob"), 0);

    // Gone off-line: the mail waits in the store, and the window says so
    // until its receipt or its return.
    services.whileChoosing = [this] { people->setUnavailable("ann"); };
    EXPECT_FALSE(sending->dests_lb_CellClick(0));
    ASSERT_EQ(services.sends.size(), 2u);
    EXPECT_EQ(services.sends[1].to, std::vector<std::string>{"ann"});
    EXPECT_TRUE(pulses.isPulsing("ann"));

    // Row 1 is bea since the first click. She is on-line when clicked and gone when the dialog
    // closes, so the file is refused with a beep, and the two earlier sends remain the only ones.
    services.whileChoosing = [this] { people->deleteKey("bea", now(), true, TestProofs::trusted()); };
    EXPECT_FALSE(sending->dests_lb_CellClick(1));
    EXPECT_EQ(services.sends.size(), 2u) << "nobody else gets bea's file";
    EXPECT_EQ(services.beeps, 1);
    EXPECT_EQ(pulses.count("cy"), 1);
    EXPECT_EQ(sending->attachments, nullptr);
}

// The desktop's open-file dialog: titled with whom the file goes to, in the
// home folder whatever folder the program runs in.
TEST(QtSendingServices, TheOpenFileDialogNamesThePersonAndStartsAtHome)
{
    const testing::ScratchFolder home;
    const testing::ScratchFolder elsewhere;
    const QByteArray keptHome = qgetenv("HOME");
    const std::filesystem::path keptFolder = std::filesystem::current_path();
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    // The current folder is set to a different place from home, so a dialog that merely opened in
    // the current folder would report the wrong one.
    std::filesystem::current_path(elsewhere.path());
    QString title;
    QString folder;
    // chooseFile doesn't return until its dialog is closed, so the look at the dialog is queued
    // beforehand and runs inside the dialog's own event loop. Rejecting the dialog is what lets
    // the call return, with no file.
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) {
                title = dialog->windowTitle();
                folder = dialog->directory().absolutePath();
                dialog->reject();
            }
    });
    qtSendingServices services;
    const std::optional<FolderItem> chosen = services.chooseFile("Cleo Park");
    // The current folder and HOME belong to the whole process. Both are put back before the checks
    // and before the scratch folders are destroyed, so later tests find them as they were.
    std::filesystem::current_path(keptFolder);
    qputenv("HOME", keptHome);
    EXPECT_FALSE(chosen);
    EXPECT_EQ(title, "Send a File to Cleo Park");
    EXPECT_EQ(folder.toStdString(), std::filesystem::canonical(home.path()).string());
}

TEST_F(MainWindowSending, TheDropPositionNotTheLastHoveredRowPicksThePerson)
{
    peopleListLook look(listBox, *handler, pulses);
    look.userListRowHeight = 16;
    peopleListWidget widget(listBox, look);
    widget.resize(160, 200);
    widget.show();
    widget.dropObject = [this](const std::vector<dragItem>& drag, std::int32_t row) {
        sending->dests_lb_DropObject(drag, row);
    };
    look.dests_lb_MouseMove(10, 5);
    ASSERT_EQ(look.userListRow, 0) << "the mouse last saw ann";

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path("a.txt"))),
                  QUrl(QStringLiteral("https://example.org/page")),
                  QUrl::fromLocalFile(QString::fromStdString(path("folder")))});
    // A drag enters over ann and moves down to y: no pointer move reaches the list.
    const auto dropAt = [&](int y) {
        QDragEnterEvent enter(QPoint(10, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget.viewport(), &enter);
        QDragMoveEvent move(QPoint(10, y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget.viewport(), &move);
        // Shift proposes a move.
        QDropEvent drop(QPointF(10, y), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ShiftModifier);
        // Makes sure the source really proposes a move; otherwise the copy expected after the drop
        // would prove nothing. A failed ASSERT leaves only this lambda, not the test.
        ASSERT_EQ(drop.proposedAction(), Qt::MoveAction);
        QApplication::sendEvent(widget.viewport(), &drop);
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << "the source keeps its files";
    };
    dropAt(2 * 16 + 5);
    ASSERT_EQ(services.sends.size(), 1u);
    EXPECT_EQ(services.sends[0].to, std::vector<std::string>{"cy"});
    EXPECT_EQ(services.sends[0].items, (std::vector<std::string>{"a.txt", "folder", "inner.txt"}));
    EXPECT_EQ(pulses.count("ann"), 0);

    dropAt(16 + 5);
    EXPECT_EQ(services.beeps, 1) << "bob is off-line";
    EXPECT_EQ(services.sends.size(), 1u);
}

TEST_F(MainWindowSending, APressOnTheListClicksTheRowUnderIt)
{
    peopleListLook look(listBox, *handler, pulses);
    look.userListRowHeight = 16;
    peopleListWidget widget(listBox, look);
    widget.resize(160, 200);
    std::vector<std::int32_t> clicked;
    widget.cellClick = [&](std::int32_t row) { clicked.push_back(row); };
    // y = 37 falls on row 2, while y = 100 would be row 6 of a list with three names, so only the
    // first press may report a click.
    for (int y : {2 * 16 + 5, 100}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, y), QPointF(10, y), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget.viewport(), &press);
    }
    EXPECT_EQ(clicked, std::vector<std::int32_t>{2}) << "nothing below the last name";
}

TEST(DragItems, UrlsTextAndTheApplicationsOwnDrags)
{
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x y")), QUrl(QStringLiteral("https://example.org/"))});
    // Each URL gives an item, and one that isn't a local file gives an item with no file in it,
    // which the drop then skips. The space in the path has to come through unchanged.
    std::vector<dragItem> items = dragItemsFrom(files);
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(items[0].file);
    EXPECT_EQ(items[0].file->path(), "/tmp/x y");
    EXPECT_FALSE(items[1].file) << "a web link carries no file";
    EXPECT_FALSE(items[0].ownData);

    QMimeData text;
    text.setText(QStringLiteral("hello"));
    items = dragItemsFrom(text);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].file);

    QMimeData own;
    own.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x"))});
    // The application's own drag is known by this extra format beside the URLs; a drop that finds
    // the resulting mark sends nothing.
    own.setData(QString::fromLatin1(kOwnDragType), "1");
    items = dragItemsFrom(own);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].ownData);
}

} // namespace
} // namespace velloq
