// The character-filtering field: whatever way text comes in, text that
// breaks the field's rule is refused whole with one beep, and keys that add
// no text always pass.
#include "support/casenames.h"
#include "ui/controls/editfieldkeychecker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <ostream>
#include <string>
#include <utility>

namespace velloq {
namespace {

enum class arrival { typed, pasteKey, pasteCommand, shiftInsert, dropped, middleClick, inputMethod };

const char* arrivalName(arrival way)
{
    switch (way) {
    case arrival::typed: return "typed";
    case arrival::pasteKey: return "Ctrl+V";
    case arrival::pasteCommand: return "paste command";
    case arrival::shiftInsert: return "Shift+Insert";
    case arrival::dropped: return "dropped";
    case arrival::middleClick: return "middle click";
    case arrival::inputMethod: return "input method";
    }
    return "?";
}

void PrintTo(arrival way, std::ostream* os)
{
    *os << arrivalName(way);
}

void sendKey(QWidget& to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(&to, &press);
    QApplication::sendEvent(&to, &release);
}

// Brings text into the field the way a user would; false when this desktop
// has no such way (the middle-click selection).
bool bringIn(editFieldKeyChecker& field, arrival way, const QString& text)
{
    switch (way) {
    case arrival::typed:
        // One key per character, as typing does; a line break is the Return
        // key, which adds no text.
        for (QChar c : text)
            if (c.isPrint())
                sendKey(field, c.isLetterOrNumber() ? int(c.toUpper().unicode()) : int(Qt::Key_unknown), Qt::NoModifier,
                        QString(c));
        return true;
    case arrival::pasteKey:
        QApplication::clipboard()->setText(text);
        sendKey(field, Qt::Key_V, Qt::ControlModifier);
        return true;
    case arrival::pasteCommand:
        // What the menu bar's Paste and the field's own menu do.
        QApplication::clipboard()->setText(text);
        field.paste();
        return true;
    case arrival::shiftInsert:
        QApplication::clipboard()->setText(text);
        sendKey(field, Qt::Key_Insert, Qt::ShiftModifier);
        return true;
    case arrival::dropped: {
        QMimeData data;
        data.setText(text);
        const QPointF at(field.width() - 2, field.height() / 2);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &drop);
        return true;
    }
    case arrival::middleClick: {
        if (!QApplication::clipboard()->supportsSelection())
            return false;
        QApplication::clipboard()->setText(text, QClipboard::Selection);
        const QPointF at(field.width() - 2, field.height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, field.mapToGlobal(at), Qt::MiddleButton, Qt::MiddleButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, field.mapToGlobal(at), Qt::MiddleButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&field, &press);
        QApplication::sendEvent(&field, &release);
        return true;
    }
    case arrival::inputMethod: {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(&field, &commit);
        return true;
    }
    }
    return false;
}

struct fieldCase {
    bool exclude;
    const char* chars;
    const char* text;
    bool taken;
};

const fieldCase fieldCases[] = {
    // The number fields of the scan ranges and the preferences.
    {false, "0123456789", "7", true},
    {false, "0123456789", "2048", true},
    {false, "0123456789", "a", false},
    {false, "0123456789", "-", false},
    {false, "0123456789", "12 34", false},
    {false, "0123456789", "12\n34", false},
    // The address field of a scan range.
    {false, "0123456789.", "192.168.1.20", true},
    {false, "0123456789.", "192.168.1.x", false},
    // The name fields: forbidden ";" and "|".
    {true, ";|", "Ann Lee", true},
    {true, ";|", " ", true},
    {true, ";|", ";", false},
    {true, ";|", "|", false},
    {true, ";|", "Ann|Lee", false},
    {true, ";|", "Ann;", false},
    // A field nobody configured refuses all text.
    {false, "", "1", false},
};

class KeyCheckerTable : public ::testing::TestWithParam<arrival> {};

// Each row: what the field holds after the text came in on top of "5", and
// how many beeps it gave.
TEST_P(KeyCheckerTable, TakesOrRefusesTextWhole)
{
    const arrival way = GetParam();
    for (const fieldCase& row : fieldCases) {
        editFieldKeyChecker field;
        field.resize(200, 22);
        int beeps = 0;
        field.beep = [&beeps] { ++beeps; };
        field.init(row.exclude, row.chars);
        field.setText(QStringLiteral("5"));
        field.setCursorPosition(1);
        const QString text = QString::fromUtf8(row.text);
        if (!bringIn(field, way, text))
            GTEST_SKIP() << "no " << arrivalName(way) << " on this desktop";

        // Typed text is refused key by key; the other ways refuse it whole.
        QString expected = QStringLiteral("5");
        int expectedBeeps = 0;
        keyCheckerRule rule;
        rule.init(row.exclude, row.chars);
        if (way == arrival::typed) {
            for (QChar c : text)
                if (!c.isPrint())
                    continue;
                else if (rule.textOk(QString(c)))
                    expected += c;
                else
                    ++expectedBeeps;
        } else if (row.taken) {
            expected += text;
        } else {
            expectedBeeps = 1;
        }
        EXPECT_EQ(field.text(), expected)
            << arrivalName(way) << " \"" << row.text << "\" chars \"" << row.chars << "\" exclude " << row.exclude;
        EXPECT_EQ(beeps, expectedBeeps) << arrivalName(way) << " \"" << row.text << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWayIn, KeyCheckerTable,
                         ::testing::Values(arrival::typed, arrival::pasteKey, arrival::pasteCommand,
                                           arrival::shiftInsert, arrival::dropped, arrival::middleClick,
                                           arrival::inputMethod),
                         testing::caseNamedBy(arrivalName));

// The keys that add no text edit the field as usual, even in a field that
// allows digits only or nothing at all, and give no beep.
TEST(KeyChecker, KeysThatAddNoTextAlwaysWork)
{
    for (const char* chars : {"0123456789", ""}) {
        editFieldKeyChecker field;
        int beeps = 0;
        field.beep = [&beeps] { ++beeps; };
        field.init(false, chars);
        field.setText(QStringLiteral("1234"));
        field.setCursorPosition(4);

        sendKey(field, Qt::Key_Backspace);
        EXPECT_EQ(field.text(), QStringLiteral("123"));
        sendKey(field, Qt::Key_Left);
        sendKey(field, Qt::Key_Left);
        EXPECT_EQ(field.cursorPosition(), 1);
        sendKey(field, Qt::Key_Delete);
        EXPECT_EQ(field.text(), QStringLiteral("13"));
        sendKey(field, Qt::Key_Right);
        sendKey(field, Qt::Key_Up);
        sendKey(field, Qt::Key_Down);
        sendKey(field, Qt::Key_Home);
        EXPECT_EQ(field.cursorPosition(), 0);
        EXPECT_EQ(beeps, 0) << "chars \"" << chars << "\"";
    }
}

// Return and Escape still reach the window: its default and cancel buttons work.
TEST(KeyChecker, ReturnAndEscapeReachTheWindow)
{
    for (const auto& [key, expected] :
         {std::pair{Qt::Key_Return, int(QDialog::Accepted)}, std::pair{Qt::Key_Escape, int(QDialog::Rejected)}}) {
        QDialog window;
        auto* field = new editFieldKeyChecker(&window);
        field->init(false, "0123456789");
        int returns = 0;
        QObject::connect(field, &QLineEdit::returnPressed, &window, [&] {
            ++returns;
            window.accept();
        });
        int result = -1;
        QObject::connect(&window, &QDialog::finished, &window, [&](int answer) { result = answer; });
        window.show();
        field->setFocus();
        sendKey(*field, key);
        EXPECT_EQ(result, expected) << key;
        EXPECT_EQ(returns, key == Qt::Key_Return ? 1 : 0);
    }
}

// Text the program sets is not checked, and the next edit is judged on what
// it adds alone.
TEST(KeyChecker, TheProgramsOwnTextIsNotChecked)
{
    editFieldKeyChecker field;
    int beeps = 0;
    field.beep = [&beeps] { ++beeps; };
    field.init(true, ";|");
    field.setText(QStringLiteral("a|b"));
    EXPECT_EQ(field.text(), QStringLiteral("a|b"));
    field.setCursorPosition(3);
    sendKey(field, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    EXPECT_EQ(field.text(), QStringLiteral("a|bc"));
    sendKey(field, Qt::Key_Semicolon, Qt::NoModifier, QStringLiteral(";"));
    EXPECT_EQ(field.text(), QStringLiteral("a|bc"));
    EXPECT_EQ(beeps, 1);
}

// Pasting over a selection: the pasted text is judged, not what it replaced.
TEST(KeyChecker, APasteOverASelectionIsJudgedByWhatItBrings)
{
    editFieldKeyChecker field;
    int beeps = 0;
    field.beep = [&beeps] { ++beeps; };
    field.init(false, "0123456789");
    field.setText(QStringLiteral("1299"));
    field.setSelection(2, 2);
    QApplication::clipboard()->setText(QStringLiteral("9"));
    field.paste();
    EXPECT_EQ(field.text(), QStringLiteral("129"));
    field.selectAll();
    QApplication::clipboard()->setText(QStringLiteral("x"));
    field.paste();
    EXPECT_EQ(field.text(), QStringLiteral("129"));
    EXPECT_EQ(beeps, 1);
    // An empty clipboard is never refused: the ordinary paste runs.
    QApplication::clipboard()->clear();
    field.setCursorPosition(3);
    field.paste();
    EXPECT_EQ(field.text(), QStringLiteral("129"));
    EXPECT_EQ(beeps, 1);
}

} // namespace
} // namespace velloq
