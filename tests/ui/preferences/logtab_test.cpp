// The Log tab: the level rows and the logger's level as a preview, the log
// field the logger writes into, and the log file loaded whole and saved cut,
// readable by its owner alone.
#include "platform/streams.h"
#include "support/preferencesfixture.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>

#include <sys/stat.h>

namespace velloq {
namespace {

using namespace velloq::testing;

class LogTabTest : public PreferencesTest {
protected:
    std::filesystem::path logPath() const { return scratch / "log"; }
};

TEST_F(LogTabTest, LevelRowsStandForTheirLevels)
{
    const std::vector<std::pair<std::int32_t, const char*>> cases = {
        {0, "Off"}, {3, "Errors"}, {4, "Standard"}, {5, "Detailed"}, {6, "Debugging"},
        {1, "Off"}, {2, "Off"},    {7, "Off"},      {-3, "Off"},
    };
    for (const auto& [level, row] : cases) {
        EXPECT_EQ(logTabPage::levelOfRow(logTabPage::rowOfLevel(level)), std::string(row) == "Off" ? 0 : level);
        prefs->set_("logLevel", level);
        log.logLevel = level;
        auto window = makeWindow();
        window->init(true, logTab);
        EXPECT_EQ(window->form().log.level_pop->currentText().toStdString(), row) << level;
        EXPECT_EQ(log.logLevel, level) << "a level without a row stays in force";
        EXPECT_FALSE(window->frame().edits().changes_pref->defined("logLevel"));
    }
}

TEST_F(LogTabTest, ChosenLevelActsAtOnceAndCancelGivesItBack)
{
    prefs->set_("logLevel", 5);
    log.logLevel = 5;
    auto window = makeWindow();
    window->init(true, logTab);
    window->form().log.level_pop->setCurrentIndex(1);
    EXPECT_EQ(window->frame().edits().changes_pref->get("logLevel").integerValue(), 3);
    EXPECT_EQ(log.logLevel, 3);
    log.log(4, "", "hidden now");
    EXPECT_FALSE(window->form().log.log_txt->toPlainText().contains("hidden now"));

    // Factory Defaults on the Log tab: "Standard", at once.
    window->form().factory_but->click();
    EXPECT_EQ(window->form().log.level_pop->currentText(), "Standard");
    EXPECT_EQ(log.logLevel, 4);
    EXPECT_EQ(window->frame().edits().changes_pref->get("logLevel").integerValue(), 4);

    window->form().cancel_but->click();
    EXPECT_EQ(log.logLevel, 5);
    EXPECT_EQ(prefs->get("logLevel").integerValue(), 5);
}

TEST_F(LogTabTest, LoggerLinesEndWithALineBreakInTheField)
{
    auto window = makeWindow();
    EditField& field = window->logField();
    field.appendText("one\r");
    field.appendText("two\r");
    EXPECT_EQ(window->form().log.log_txt->toPlainText(), "one\ntwo\n");
    EXPECT_EQ(field.characterCount(), 8u);
    field.appendText("three\r");
    field.removeLeadingLines(4);
    EXPECT_EQ(window->form().log.log_txt->toPlainText(), "two\nthree\n");
    field.removeLeadingLines(1);
    EXPECT_EQ(window->form().log.log_txt->toPlainText(), "three\n") << "a line cut in two goes whole";
}

// "Open log" of a failure notice: the newest line, the failure, is in view,
// whether the window was hidden or open on another tab or on the Log tab
// itself; a reader who scrolled back keeps his place while lines come.
TEST_F(LogTabTest, TheLogOpensAtItsNewestLine)
{
    std::string old;
    for (int i = 0; i < 500; ++i)
        old += "old line " + std::to_string(i) + "\n";
    writeFileAtomically(logPath(), old, 0600);
    auto window = makeWindow();
    QPlainTextEdit& field = *window->form().log.log_txt;
    const auto lastLineInView = [&] {
        QApplication::processEvents();
        const QTextCursor bottom = field.cursorForPosition(QPoint(2, field.viewport()->height() - 2));
        return bottom.block().text().toStdString();
    };
    window->init(true, logTab);
    EXPECT_EQ(lastLineInView(), "") << "the empty line after the last line end";
    window->logField().appendText("Delivery to Ben failed (connection refused)\r");
    EXPECT_EQ(lastLineInView(), "");
    EXPECT_TRUE(field.toPlainText().endsWith(QStringLiteral("failed (connection refused)\n")));

    field.verticalScrollBar()->setValue(0);
    window->logField().appendText("later\r");
    EXPECT_EQ(field.verticalScrollBar()->value(), 0);
    window->init(true, logTab);
    EXPECT_EQ(lastLineInView(), "");
    EXPECT_EQ(field.verticalScrollBar()->value(), field.verticalScrollBar()->maximum());

    window->init(true, receivingTab);
    field.verticalScrollBar()->setValue(0);
    window->init(true, logTab);
    EXPECT_EQ(field.verticalScrollBar()->value(), field.verticalScrollBar()->maximum());
}

// Past its bound the logger cuts the oldest lines while the window may be
// open on a reader scrolled back among the others, the lines long enough to
// wrap: the line he reads stays at the top, and the thumb moves up with it.
TEST_F(LogTabTest, CuttingTheOldestLinesKeepsTheLineBeingReadInView)
{
    std::string old;
    for (int i = 0; i < 400; ++i)
        old += "line " + std::to_string(i) + " " + std::string(150, 'w') + "\n";
    writeFileAtomically(logPath(), old, 0600);
    auto window = makeWindow();
    window->init(true, logTab);
    QPlainTextEdit& field = *window->form().log.log_txt;
    QScrollBar& bar = *field.verticalScrollBar();
    const auto topLine = [&] {
        QApplication::processEvents();
        return field.cursorForPosition(QPoint(0, 0)).block().text().section(QLatin1Char(' '), 0, 1).toStdString();
    };
    const auto cut = [&](int lines) {
        window->logField().removeLeadingLines(
            static_cast<std::size_t>(field.document()->findBlockByNumber(lines).position()));
        window->logField().appendText("new\r");
    };
    ASSERT_GT(bar.maximum(), 0);

    bar.setValue(bar.maximum() / 2);
    const std::string read = topLine();
    const int thumb = bar.value();
    ASSERT_NE(read, "line 0");
    cut(50);
    EXPECT_EQ(topLine(), read);
    EXPECT_LT(bar.value(), thumb);
    cut(50);
    EXPECT_EQ(topLine(), read);

    // A reader among the lines cut sees the oldest line kept.
    bar.setValue(1);
    cut(20);
    EXPECT_EQ(topLine(), "line 120");
    EXPECT_EQ(bar.value(), 0);

    // One at the end stays there.
    bar.setValue(bar.maximum());
    cut(20);
    EXPECT_EQ(bar.value(), bar.maximum());
    const QTextCursor bottom = field.cursorForPosition(QPoint(2, field.viewport()->height() - 2));
    EXPECT_EQ(bottom.block().text(), "") << "the empty line after the newest line";
}

// The file is loaded whole and made readable by its owner alone; at quit the
// field's last 500000 characters replace it, readable by its owner alone.
TEST_F(LogTabTest, LogFileIsLoadedWholeAndSavedCutForItsOwnerAlone)
{
    const std::string big(60000, 'x');
    writeFileAtomically(logPath(), big + "\n\xC3\xA9t\xC3\xA9\n", 0644);
    auto window = makeWindow();
    EXPECT_EQ(window->form().log.log_txt->toPlainText().size(), 60000 + 5);
    EXPECT_TRUE(window->form().log.log_txt->toPlainText().endsWith(QStringLiteral("\u00e9t\u00e9\n")));
    EXPECT_EQ(modeOf(logPath()), 0600u);

    std::filesystem::permissions(logPath(), std::filesystem::perms(0644));
    // Lines of 100 characters: the cut keeps whole lines only.
    QString lines;
    for (int i = 0; i < 6000; ++i)
        lines += QString(99, QChar('a')) + QLatin1Char('\n');
    window->form().log.log_txt->setPlainText(lines + QStringLiteral("\u00e9nd"));
    app.isQuitting = true;
    window->close();
    const std::string saved = readWholeFile(logPath());
    EXPECT_EQ(QString::fromStdString(saved).size(), 4999 * 100 + 3);
    EXPECT_TRUE(saved.starts_with(std::string(99, 'a') + "\n"));
    EXPECT_TRUE(saved.ends_with("a\n\xC3\xA9nd"));
    EXPECT_EQ(modeOf(logPath()), 0600u);
}

TEST_F(LogTabTest, ClearedLinesAreGoneAfterQuitting)
{
    writeFileAtomically(logPath(), "before\n", 0600);
    auto window = makeWindow();
    window->form().log.clearLog_but->click();
    window->logField().appendText("after\r");
    window.reset();
    EXPECT_EQ(readWholeFile(logPath()), "after\n");
}

TEST_F(LogTabTest, MissingOrLinkedLogFileLeavesTheFieldEmpty)
{
    {
        auto window = makeWindow();
        EXPECT_TRUE(window->form().log.log_txt->toPlainText().isEmpty());
        window->logField().appendText("kept\r");
    }
    writeFileAtomically(scratch / "secret", "not for the log field", 0600);
    std::filesystem::remove(logPath());
    std::filesystem::create_symlink(scratch / "secret", logPath());
    auto window = makeWindow();
    EXPECT_TRUE(window->form().log.log_txt->toPlainText().isEmpty());
}

TEST_F(LogTabTest, ScanButtonStartsAScanAndFollowsEveryScan)
{
    auto window = makeWindow();
    window->form().log.scan_bvb->click();
    EXPECT_EQ(services.scans, 1);
    window->scanning(true);
    EXPECT_FALSE(window->form().log.scan_bvb->isEnabled());
    EXPECT_EQ(window->form().log.scan_bvb->text(), "Scan network");
    window->scanning(false);
    EXPECT_TRUE(window->form().log.scan_bvb->isEnabled());
}

} // namespace
} // namespace velloq
