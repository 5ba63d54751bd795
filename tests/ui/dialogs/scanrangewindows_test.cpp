// The two scan-range windows on screen (offscreen): their controls, what
// clicks and typing do, and the values the modal runs hand back. The logic
// under them has tests of its own; these show that the widgets reach it.
#include "ui/controls/editfieldkeychecker.h"
#include "ui/dialogs/scanrangeeditwindow.h"
#include "ui/dialogs/scanrangelistwindow.h"

#include "platform/folderitem.h"
#include "settings/oxnetworking.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"
#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>

namespace velloq {
namespace {

using testing::pressKey;
using testing::ScratchFolder;
using testing::TestApplication;
using testing::typeText;

// Runs steps on the modal window of class Window once the event loop shows
// it. When it is not there, the test fails and every open dialog is
// cancelled, so that no modal run waits for ever.
template <class Window> void whenShown(std::function<void(Window&)> steps)
{
    // The timer is queued before the caller enters the blocking init or click, and fires inside
    // that modal loop. So whenShown has to be called before the window is opened, not after. The
    // steps are captured by value because this function has returned by then.
    QTimer::singleShot(0, [steps] {
        // activeModalWidget gives the modal window on top, so a nested call finds the edit window
        // while the list window is still open beneath it. The cast also rejects a window of
        // another class.
        auto* window = dynamic_cast<Window*>(QApplication::activeModalWidget());
        if (!window) {
            ADD_FAILURE() << "the modal window did not open";
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                    dialog->reject();
            }
            return;
        }
        steps(*window);
    });
}

template <class Child> Child& child(QWidget& window, const char* name)
{
    auto* found = window.findChild<Child*>(QString::fromUtf8(name));
    // A reference is returned, so a missing control, or one of another type under that name, ends
    // in an exception that names it and not in a null pointer.
    if (!found)
        throw std::runtime_error(std::string("no control ") + name);
    return *found;
}

editFieldKeyChecker& field(QWidget& window, const char* name)
{
    return child<editFieldKeyChecker>(window, name);
}

void click(QWidget& window, const char* name)
{
    // Qt ignores click() on a disabled button. A click meant to close a window therefore leaves it
    // open when the button is off.
    child<QPushButton>(window, name).click();
}

IPscanRange rangeOf(const std::string& text)
{
    IPscanRange range;
    // ASSERT_TRUE cannot be used here because it returns without a value, so a text that fails to
    // parse is reported and the test goes on.
    EXPECT_TRUE(range.unserialize(text)) << text;
    return range;
}

TEST(ScanRangeEditWindow, HasTheLayoutAndShowsTheRange)
{
    TestApplication app;
    WindowIPScanning window;
    window.fill(rangeOf("192.168.1.10-20:3548:t=Office"));

    EXPECT_EQ(window.windowTitle(), "TCP/IP Scanning Address");
    // The window's width and the address field's width are checked as lower bounds only, while the
    // height and the other positions are exact.
    EXPECT_GE(window.width(), 353);
    EXPECT_EQ(window.height(), 161);
    EXPECT_EQ(field(window, "address_txt").geometry().topLeft(), QPoint(81, 51));
    EXPECT_GE(field(window, "address_txt").width(), 101);
    EXPECT_EQ(field(window, "comment_txt").geometry(), QRect(81, 83, 250, 22));
    EXPECT_EQ(child<QPushButton>(window, "ok_but").geometry(), QRect(264, 121, 69, 20));
    EXPECT_TRUE(child<QPushButton>(window, "ok_but").isDefault());
    EXPECT_EQ(field(window, "address_txt").font().pixelSize(), 12);
    EXPECT_EQ(field(window, "address_txt").text(), "192.168.1.10");
    EXPECT_EQ(field(window, "rangeEnd_txt").text(), "20");
    EXPECT_EQ(field(window, "comment_txt").text(), "Office");
    EXPECT_TRUE(child<QCheckBox>(window, "Active_chk").isChecked());
    EXPECT_TRUE(child<QCheckBox>(window, "range_chk").isChecked());
    EXPECT_TRUE(field(window, "rangeEnd_txt").isEnabled());

    // The range was filled in as 10 to 20, so the box is ticked and this click clears it, which
    // has to turn off the field for the last number.
    child<QCheckBox>(window, "range_chk").click();
    EXPECT_FALSE(field(window, "rangeEnd_txt").isEnabled());

    const QRect address = field(window, "address_txt").geometry();
    window.show();
    // The OK button keeps its distance to the right and bottom edges: 453 - 364 - 69 = 20 and 201
    // - 161 - 20 = 20. The address field must not move or grow.
    window.resize(453, 201);
    // The resize reaches the controls through events, which have to be handled before the new
    // positions are read.
    QApplication::processEvents();
    EXPECT_EQ(child<QPushButton>(window, "ok_but").geometry(), QRect(364, 161, 69, 20));
    EXPECT_EQ(field(window, "address_txt").geometry(), address);
}

// The first digit of the longest address is not scrolled out of the field
// when the field shows its end; nor the first digit of a last number.
TEST(ScanRangeEditWindow, TheLongestAddressShowsWhole)
{
    TestApplication app;
    WindowIPScanning window;
    window.fill(rangeOf("192.168.100.200-254:3548:t=Office"));
    window.show();
    QApplication::processEvents();
    for (const char* name : {"address_txt", "rangeEnd_txt"}) {
        editFieldKeyChecker& shown = field(window, name);
        // Which digit is widest depends on the font, so runs of 8, 0 and 4 are tried besides the
        // filled-in text.
        for (const QString& text : {shown.text(), QStringLiteral("888.888.888.888"), QStringLiteral("000.000.000.000"),
                                    QStringLiteral("444.444.444.444")}) {
            // The field for the last number holds three digits at most here, so it is tested with
            // its own "254" only.
            if (std::string(name) == "rangeEnd_txt" && text.size() > 3)
                continue;
            shown.setText(text);
            // A cursor at the end makes a field that is too narrow scroll its text to the left.
            // The character found near the left edge would then no longer be the first, and the
            // position below would not be 0.
            shown.setCursorPosition(int(text.size()));
            QApplication::processEvents();
            EXPECT_EQ(shown.cursorPositionAt(QPoint(5, shown.height() / 2)), 0) << name << " " << text.toStdString();
        }
    }
    // The row keeps its order: address, "-", last number, "Range", inside the window.
    const QRect address = field(window, "address_txt").geometry();
    const QRect end = field(window, "rangeEnd_txt").geometry();
    const QRect range = child<QCheckBox>(window, "range_chk").geometry();
    EXPECT_LT(address.right(), end.left());
    EXPECT_LT(end.right(), range.left());
    EXPECT_LE(range.right(), window.width());
}

TEST(ScanRangeEditWindow, FieldsRefuseWhatTheyDoNotHold)
{
    TestApplication app;
    WindowIPScanning window;
    window.fill(rangeOf("10.0.0.7-9:3548:t="));
    struct Case {
        const char* name;
        const char* typed;
        const char* kept;
    };
    // The fields filter single characters, not whole addresses: "1a0.0-0.x1" loses a, - and x and
    // leaves "10.00.1", which is no address. The last number refuses the dot as well, and the
    // comment refuses only its commas.
    for (const Case& c : {Case{"address_txt", "1a0.0-0.x1", "10.00.1"}, Case{"rangeEnd_txt", "2b5.", "25"},
                          Case{"comment_txt", "Office, west,", "Office west"}}) {
        editFieldKeyChecker& typedInto = field(window, c.name);
        int beeps = 0;
        // The handler is replaced by a counter, so the test can tell that refused characters were
        // announced and not just dropped.
        typedInto.beep = [&] { ++beeps; };
        typedInto.setText("");
        typeText(typedInto, QString::fromUtf8(c.typed));
        EXPECT_EQ(typedInto.text(), c.kept) << c.name;
        EXPECT_GT(beeps, 0) << c.name;
    }
}

// The range's port, 80, lies outside what the port check allows; the window
// does not show it, so it neither checks nor changes it.
TEST(ScanRangeEditWindow, OkWritesTheRangeAndCancelOrTheCloseBoxLeaveIt)
{
    struct Case {
        const char* what;
        std::function<void(WindowIPScanning&)> steps;
        bool answer;
        const char* range;
    };
    // Each case changes the address first, so a way of closing that wrongly wrote the fields back
    // would show in the range text.
    for (const Case& c : {
             Case{"OK",
                  [](WindowIPScanning& w) {
                      field(w, "address_txt").setText("10.0.2.5");
                      child<QCheckBox>(w, "range_chk").setChecked(true);
                      field(w, "rangeEnd_txt").setText("30");
                      child<QCheckBox>(w, "Active_chk").setChecked(false);
                      // The comma is refused and the rest goes behind "old", which gives the
                      // comment "old lab" in the expected range.
                      typeText(field(w, "comment_txt"), ", lab");
                      click(w, "ok_but");
                  },
                  true, "10.0.2.5-30:80:f=old lab"},
             Case{"Cancel",
                  [](WindowIPScanning& w) {
                      field(w, "address_txt").setText("10.0.2.5");
                      click(w, "cancel_but");
                  },
                  false, "10.0.0.7-7:80:t=old"},
             Case{"the close box",
                  [](WindowIPScanning& w) {
                      field(w, "address_txt").setText("10.0.2.5");
                      w.close();
                  },
                  false, "10.0.0.7-7:80:t=old"},
             Case{"Escape",
                  [](WindowIPScanning& w) {
                      field(w, "address_txt").setText("10.0.2.5");
                      pressKey(w, Qt::Key_Escape);
                  },
                  false, "10.0.0.7-7:80:t=old"},
         }) {
        // The application object has to exist before any widget, and it is built anew for each
        // case.
        TestApplication app;
        IPscanRange range = rangeOf("10.0.0.7-7:80:t=old");
        WindowIPScanning window;
        whenShown<WindowIPScanning>(c.steps);

        // init blocks until the steps have closed the window. Its answer says whether the range
        // was written.
        EXPECT_EQ(window.init(range), c.answer) << c.what;
        EXPECT_EQ(range.serialize(), c.range) << c.what;
    }
}

TEST(ScanRangeEditWindow, ARefusedOkKeepsTheWindowOpenWithTheFieldToMendSelected)
{
    struct Case {
        const char* what;
        const char* address;
        const char* rangeEnd;
        const char* mend;
    };
    for (const Case& c : {Case{"a bad address", "192.168.1.300", "", "address_txt"},
                          Case{"an end above 255", "192.168.1.10", "300", "rangeEnd_txt"},
                          Case{"an end below the start", "192.168.1.10", "5", "rangeEnd_txt"},
                          Case{"another row's address", "10.0.0.9", "", "address_txt"}}) {
        // A new application per case starts with no message boxes, so the count of 1 below belongs
        // to this case alone.
        TestApplication app;
        IPscanRange range = rangeOf("10.0.0.7-7:80:t=");
        WindowIPScanning window;
        bool stayedOpen = false;
        QString focused;
        QString selected;
        // The locals can be captured by reference because the steps run inside init, before it
        // returns.
        whenShown<WindowIPScanning>([&](WindowIPScanning& w) {
            field(w, "address_txt").setText(c.address);
            // The range box is ticked only for the cases that bring a last number, so the other
            // two fail on the address itself.
            child<QCheckBox>(w, "range_chk").setChecked(*c.rangeEnd != '\0');
            field(w, "rangeEnd_txt").setText(c.rangeEnd);
            click(w, "ok_but");
            // Visibility, focus and selection are read before Cancel, as closing the window
            // changes them.
            stayedOpen = w.isVisible();
            focused = w.focusWidget() ? w.focusWidget()->objectName() : QString();
            selected = field(w, c.mend).selectedText();
            // The refused OK leaves the modal loop running, so Cancel is needed to end it, and
            // init answers false.
            click(w, "cancel_but");
        });

        EXPECT_FALSE(window.init(range, {"10.0.0.9"})) << c.what;
        EXPECT_TRUE(stayedOpen) << c.what;
        EXPECT_EQ(focused, c.mend) << c.what;
        // The selection has to cover the whole text, so that typing replaces the refused value.
        EXPECT_EQ(selected, field(window, c.mend).text()) << c.what;
        EXPECT_EQ(app.messageBoxes.size(), 1u) << c.what;
        EXPECT_EQ(range.serialize(), "10.0.0.7-7:80:t=") << c.what;
    }
}

class ScanRangeListWindowTest : public ::testing::Test {
protected:
    // Looks in the fixture's own window. In a modal run of that window this is the same object as
    // the one handed to the steps.
    QTreeWidget& rows() { return child<QTreeWidget>(window, "ranges"); }

    TestApplication app;
    ScratchFolder scratch;
    OXnetworking networking{std::make_shared<FolderItem>(scratch.path())};
    WindowIPScanningList window{networking, [] { return std::string("10.0.1.23"); }};
};

TEST_F(ScanRangeListWindowTest, HasTheLayoutAndShowsTheRows)
{
    window.fill("10.0.0.7-7:3548:f=old,10.0.1.1-9:4000:t=lab", 2, 50);

    EXPECT_EQ(window.windowTitle(), "TCP/IP Scanning Addresses");
    EXPECT_EQ(window.size(), QSize(472, 273));
    EXPECT_EQ(rows().geometry(), QRect(20, 104, 432, 117));
    EXPECT_EQ(rows().headerItem()->text(0), "IP Address");
    EXPECT_EQ(rows().headerItem()->text(1), "Comments");
    EXPECT_GE(rows().columnWidth(0), 140);
    EXPECT_EQ(field(window, "timeout").text(), "2");
    EXPECT_EQ(field(window, "maxConnections").text(), "50");
    ASSERT_EQ(rows().topLevelItemCount(), 2);
    // The second range of the text is shown first, since the rows come in reverse order.
    EXPECT_EQ(rows().topLevelItem(0)->text(0), "10.0.1.1-9");
    EXPECT_EQ(rows().topLevelItem(0)->text(1), "lab");
    EXPECT_EQ(rows().topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(rows().topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(child<QPushButton>(window, "edit_but").isEnabled());
    EXPECT_FALSE(child<QPushButton>(window, "delete_but").isEnabled());
    EXPECT_TRUE(child<QPushButton>(window, "ok_but").isEnabled());

    window.show();
    window.resize(572, 323);
    QApplication::processEvents();
    // The list grows with the window, by 100 in width and 50 in height, from 432 by 117 to 532 by
    // 167. The OK button stays 20 pixels from the right and bottom edges.
    EXPECT_EQ(rows().geometry(), QRect(20, 104, 532, 167));
    EXPECT_EQ(child<QPushButton>(window, "ok_but").geometry(), QRect(483, 283, 69, 20));
}

// The list's own measure of a row finds the column wide enough for the
// longest range: its end is not cut.
TEST_F(ScanRangeListWindowTest, TheLongestRangeShowsWhole)
{
    window.fill("192.168.100.200-254:3548:t=lab,10.0.0.7-7:3548:f=old", 2, 50);
    window.show();
    QApplication::processEvents();
    // The row is looked up by its text, so the test does not depend on the order of the rows.
    const QList<QTreeWidgetItem*> longest = rows().findItems(QStringLiteral("192.168.100.200-254"), Qt::MatchExactly);
    ASSERT_EQ(longest.size(), 1);
    // The width is kept before the column is fitted to its contents, because
    // resizeColumnToContents overwrites it. A fitted width no larger than this one means that the
    // text was shown whole.
    const int set = rows().columnWidth(0);
    EXPECT_GT(set, 140) << "the width that cut this range";
    rows().resizeColumnToContents(0);
    EXPECT_LE(rows().columnWidth(0), set);
    // Only the item's text is changed, to a run of wide digits of the same length, to show that
    // the width holds for more than the one address.
    longest.front()->setText(0, QStringLiteral("888.888.888.888-888"));
    rows().resizeColumnToContents(0);
    EXPECT_LE(rows().columnWidth(0), set);
}

TEST_F(ScanRangeListWindowTest, OkFollowsBothNumberFieldsAsTheyAreTyped)
{
    window.fill("", 2, 50);
    QPushButton& ok = child<QPushButton>(window, "ok_but");
    struct Step {
        const char* name;
        int key;
        const char* typed;
        bool ok;
    };
    // The steps build on each other. The timeout goes from "2" to empty, "0" and "05", which
    // counts as 5. The connections go from "50" to "5" and empty, stay empty because "x" is
    // refused, and end at "8". OK must follow after each step.
    for (const Step& s :
         {Step{"timeout", Qt::Key_Backspace, "", false}, Step{"timeout", 0, "0", false}, Step{"timeout", 0, "5", true},
          Step{"maxConnections", Qt::Key_Backspace, "", true}, Step{"maxConnections", Qt::Key_Backspace, "", false},
          Step{"maxConnections", 0, "x", false}, Step{"maxConnections", 0, "8", true}}) {
        editFieldKeyChecker& typedInto = field(window, s.name);
        typedInto.beep = [] {};
        // Moves the cursor behind the text without selecting it, so Backspace takes the last
        // character and typing appends. With a selection, both would act on the whole text.
        typedInto.end(false);
        // A key of 0 stands for no key press, for steps that only type.
        if (s.key)
            pressKey(typedInto, s.key);
        typeText(typedInto, s.typed);
        EXPECT_EQ(ok.isEnabled(), s.ok) << s.name << " now " << typedInto.text().toStdString();
    }
}

TEST_F(ScanRangeListWindowTest, CheckBoxesNewEditAndDeleteReachWhatOkHandsBack)
{
    std::string ranges = "10.0.0.7-7:3548:f=old,10.0.1.1-9:4000:t=lab";
    std::int32_t timeout = 2;
    std::int32_t maxConnections = 50;
    networking.set("listenPort", std::int32_t(4100));
    QString proposed;
    // The steps run while init below is blocked, and act on the same window as rows(). New adds
    // its range as a third row at the bottom, so rows 0 and 1 are still the two from the text when
    // they are edited and deleted.
    whenShown<WindowIPScanningList>([&](WindowIPScanningList& w) {
        // The check box of the second row.
        rows().topLevelItem(1)->setCheckState(0, Qt::Checked);
        // New, in this machine's network.
        whenShown<WindowIPScanning>([&](WindowIPScanning& edit) {
            // The proposed address is read before the next line overwrites it, and compared after
            // the run.
            proposed = field(edit, "address_txt").text();
            field(edit, "address_txt").setText("10.0.1.50");
            typeText(field(edit, "comment_txt"), "new");
            click(edit, "ok_but");
        });
        // This click returns only when the edit window has closed, so the steps for that window
        // had to be queued before it.
        click(w, "new_but");
        // Edit the first row by a double-click.
        rows().setCurrentItem(rows().topLevelItem(0));
        EXPECT_TRUE(child<QPushButton>(w, "edit_but").isEnabled());
        whenShown<WindowIPScanning>([&](WindowIPScanning& edit) {
            field(edit, "rangeEnd_txt").setText("20");
            click(edit, "ok_but");
        });
        // The list's signal is emitted directly in place of two mouse clicks. The row was made
        // current above, so the selection and the signal name the same row.
        Q_EMIT rows().itemDoubleClicked(rows().topLevelItem(0), 0);
        // Delete the second row.
        rows().setCurrentItem(rows().topLevelItem(1));
        click(w, "delete_but");
        EXPECT_FALSE(child<QPushButton>(w, "delete_but").isEnabled());
        field(w, "timeout").setText("");
        typeText(field(w, "timeout"), "7");
        click(w, "ok_but");
    });

    EXPECT_TRUE(window.init(ranges, timeout, maxConnections));
    EXPECT_EQ(proposed, "10.0.1.1");
    // What is left is the edited first row, with its port 4000 and comment, and the row from New,
    // which took port 4100 from the setting. They are written from top to bottom.
    EXPECT_EQ(ranges, "10.0.1.1-20:4000:t=lab,10.0.1.50-50:4100:t=new");
    EXPECT_EQ(timeout, 7);
    EXPECT_EQ(maxConnections, 50);
}

TEST_F(ScanRangeListWindowTest, AnEditTakingAnotherRowsAddressIsRefusedInTheEditWindow)
{
    std::string ranges = "10.0.0.7-7:3548:f=old,10.0.1.1-9:4000:t=lab";
    std::int32_t timeout = 2;
    std::int32_t maxConnections = 50;
    bool editStayedOpen = false;
    whenShown<WindowIPScanningList>([&](WindowIPScanningList& w) {
        rows().setCurrentItem(rows().topLevelItem(0));
        whenShown<WindowIPScanning>([&](WindowIPScanning& edit) {
            field(edit, "address_txt").setText("10.0.0.7");
            child<QCheckBox>(edit, "range_chk").setChecked(false);
            click(edit, "ok_but");
            // Read before Cancel closes the window, to show that the refused OK did not.
            editStayedOpen = edit.isVisible();
            click(edit, "cancel_but");
        });
        click(w, "edit_but");
        // The list itself is confirmed after the cancelled edit, so init answers true and hands
        // back the rows as they stand.
        click(w, "ok_but");
    });

    EXPECT_TRUE(window.init(ranges, timeout, maxConnections));
    EXPECT_TRUE(editStayedOpen);
    ASSERT_EQ(app.messageBoxes.size(), 1u);
    EXPECT_EQ(app.messageBoxes[0].rfind("Another range already has the address 10.0.0.7", 0), 0u);
    // Both ranges are unchanged. Only their order differs from the text passed in, because rows
    // are shown reversed and written from the top.
    EXPECT_EQ(ranges, "10.0.1.1-9:4000:t=lab,10.0.0.7-7:3548:f=old");
}

TEST_F(ScanRangeListWindowTest, CancelAndTheCloseBoxLeaveTheArgumentsAsTheyWere)
{
    for (const char* how : {"cancel", "close box"}) {
        std::string ranges = "10.0.0.7-7:3548:f=old";
        std::int32_t timeout = 2;
        std::int32_t maxConnections = 50;
        // Each way of closing gets a window of its own, which init fills from the arguments.
        WindowIPScanningList list{networking, [] { return std::string(); }};
        whenShown<WindowIPScanningList>([&](WindowIPScanningList& w) {
            // The controls are looked up in `w`, because rows() would search the fixture's window,
            // which is not the one open here.
            child<QTreeWidget>(w, "ranges").topLevelItem(0)->setCheckState(0, Qt::Checked);
            field(w, "timeout").setText("9");
            if (std::string(how) == "cancel")
                click(w, "cancel_but");
            else
                w.close();
        });

        // The flag and the timeout were changed in the window, so the old values below show that
        // the arguments are written on OK and not while the user edits.
        EXPECT_FALSE(list.init(ranges, timeout, maxConnections)) << how;
        EXPECT_EQ(ranges, "10.0.0.7-7:3548:f=old") << how;
        EXPECT_EQ(timeout, 2) << how;
        EXPECT_EQ(maxConnections, 50) << how;
    }
}

} // namespace
} // namespace velloq
