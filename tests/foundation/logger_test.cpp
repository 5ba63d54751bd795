/*
 * Checks how one log call becomes a dated line that goes to an edit field, to a file and, at level
 * 8, to the debug log, and how field and file are cut back to whole lines once they grow too long.
 * The fixture joins a logger to a field, a file in a scratch folder and a captured debug log. Its
 * clock moves only by hand, so a test can work out the exact line, stamp included. Field lines end
 * in CR and file lines in LF, which is why expected texts differ between the two.
 */
#include "foundation/logger.h"
#include "platform/clock.h"
#include "platform/dates.h"
#include "platform/debuglog.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "support/repeatedtext.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"
#include "support/testeditfield.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace velloq;
using velloq::testing::repeated;
using velloq::testing::ScratchFolder;
using velloq::testing::TestApplication;
using velloq::testing::TestEditField;
namespace fs = std::filesystem;

namespace {

// Lines of 100 two-byte characters and a line end, so that a cut counted in
// bytes or one that keeps part of a line shows.
std::string linesOf(std::size_t characters, char lineEnd)
{
    std::string text;
    while (characters > 0) {
        // A line counts its line end, so a full one is 101 characters, and 202 characters make two
        // lines. A remainder becomes a shorter last line, down to a bare line end for 1.
        const std::size_t line = std::min<std::size_t>(characters, 101);
        text += repeated("\xC3\xA9", line - 1) + lineEnd;
        characters -= line;
    }
    return text;
}

// Gives each test a logger at level 4 with field, file and debug log attached. Members are
// destroyed in reverse order, so the clock has to stand before the scope that refers to it, and
// the logger before the application that points to it.
class LoggerTest : public ::testing::Test {
protected:
    LoggerTest()
    {
        // The sink captures this fixture and outlives the constructor, so the destructor has to
        // take it out before debugLines is gone.
        debuglog::setSink([this](const std::string& line) { debugLines.push_back(line); });
        log.logLevel = 4;
        log.myEditField = &field;
        log.file = FolderItem(folder / "log");
        app.log = &log;
    }
    ~LoggerTest() override { debuglog::setSink({}); }

    std::string stamp() const { return dates::shortDate(clock.now()) + "\t" + dates::longTime(clock.now()) + "\t"; }
    std::string fileContent() const { return readWholeFile(folder / "log"); }

    ManualClock clock;
    ScopedClock scoped{clock};
    ScratchFolder folder;
    TestEditField field;
    logger log;
    TestApplication app;
    std::vector<std::string> debugLines;
};

TEST_F(LoggerTest, LineHoldsDateTimeCategoryAndText)
{
    // The category loses its QZ in the line. An empty category drops its column together with the
    // TAB, so the text follows the time directly.
    log.log(3, "QZnode", "listening on port 7000");
    log.log(3, "", "no category");
    const std::string first = stamp() + "node\tlistening on port 7000";
    const std::string second = stamp() + "no category";
    EXPECT_EQ(field.content, first + "\r" + second + "\r");
    EXPECT_EQ(fileContent(), first + "\n" + second + "\n");
    EXPECT_TRUE(debugLines.empty());
}

TEST_F(LoggerTest, LevelDecidesWhereALineGoes)
{
    // A line is shown when its level is not above logLevel, and field and file go together. Level
    // 8 also goes to the debug log, whatever logLevel says: at logLevel 4 it goes there alone, at
    // 8 to all three. With logLevel -1 even level 1 is dropped.
    const struct {
        std::int32_t level;
        std::int32_t logLevel;
        bool shown;
        bool toDebugLog;
    } cases[] = {
        {4, 4, true, false}, {5, 4, false, false}, {-1, 0, true, false},  {0, 0, true, false},
        {8, 4, false, true}, {8, 8, true, true},   {1, -1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " logLevel " + std::to_string(c.logLevel));
        field.content.clear();
        debugLines.clear();
        // With the file gone, its presence afterwards tells whether this very case wrote to it.
        fs::remove(folder / "log");
        log.logLevel = c.logLevel;
        log.log(c.level, "cat", "text");
        const std::string line = stamp() + "cat\ttext";
        EXPECT_EQ(field.content, c.shown ? line + "\r" : "");
        EXPECT_EQ(fs::exists(folder / "log"), c.shown);
        EXPECT_EQ(debugLines, c.toDebugLog ? std::vector<std::string>{line} : std::vector<std::string>{});
    }
}

TEST_F(LoggerTest, WithoutAFieldOnlyTheDebugLogHearsOfIt)
{
    // A missing field holds back the file as well, even though a file is set and both levels are
    // within logLevel 8.
    log.myEditField = nullptr;
    log.logLevel = 8;
    log.log(8, "", "early");
    log.log(1, "", "lost");
    EXPECT_EQ(debugLines, std::vector<std::string>{stamp() + "early"});
    EXPECT_FALSE(fs::exists(folder / "log"));
}

// What the start-up logs before the field exists waits for it, within its
// level and bound; once a field was attached and is gone, lines go nowhere.
TEST_F(LoggerTest, StartUpLinesWaitForTheFieldAndLinesAfterItWentDoNot)
{
    log.myEditField = nullptr;
    log.log(3, "MacBinary", "plug-in loaded");
    // Level 5 is above logLevel 4, so this line is dropped and does not wait for the field.
    log.log(5, "", "too detailed");
    log.log(3, "", "store rebuilt");
    EXPECT_EQ(field.content, "");
    EXPECT_FALSE(fs::exists(folder / "log"));

    field.content = "start line\r";
    // Attaching writes the waiting lines, oldest first, behind what the field already holds, and
    // to the file too.
    log.attach(field);
    log.log(3, "", "running");
    const std::string lines[] = {stamp() + "MacBinary\tplug-in loaded", stamp() + "store rebuilt", stamp() + "running"};
    EXPECT_EQ(field.content, "start line\r" + lines[0] + "\r" + lines[1] + "\r" + lines[2] + "\r");
    EXPECT_EQ(fileContent(), lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");

    // A field was attached before, so the next line is not kept, and the second attach has nothing
    // to deliver.
    log.myEditField = nullptr;
    log.log(3, "", "at quit");
    log.attach(field);
    EXPECT_EQ(fileContent().find("at quit"), std::string::npos);

    logger early;
    early.logLevel = 4;
    for (std::size_t i = 0; i < logger::heldLimit + 2; ++i)
        early.log(3, "", "line " + std::to_string(i));
    TestEditField later;
    early.attach(later);
    EXPECT_TRUE(later.content.starts_with(stamp() + "line 2\r")) << later.content.substr(0, 80);
    EXPECT_TRUE(later.content.ends_with("line " + std::to_string(logger::heldLimit + 1) + "\r"));
}

// The cut takes off the oldest lines whole: what is left past the bound is
// cut at the first line start within the last characters kept.
TEST_F(LoggerTest, FieldIsCutBackToWholeLinesOncePast32000Characters)
{
    // The length is measured before the new line is added, so 32000 characters stay as they are.
    // One more, and only whole lines within the last 31000 remain: 31000 % 101 is 94, which leaves
    // 306 lines or 30906 characters.
    const struct {
        std::size_t before;
        std::size_t kept;
    } cases[] = {{32000, 32000}, {32001, 31000 - 31000 % 101}, {32017, 31000 - 31000 % 101}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // The letters in front bring the text to its exact length while the full lines stay
        // aligned to its end: 32001 characters are 85 letters and 316 lines.
        const std::string old = repeated("A", c.before % 101) + linesOf(c.before - c.before % 101, '\r');
        field.content = old;
        log.log(1, "", "new");
        EXPECT_EQ(field.content, text::characterSlice(old, c.before - c.kept) + stamp() + "new\r");
    }
}

TEST_F(LoggerTest, FileKeepsTheWholeLinesOfItsLast45000CharactersOncePast50000)
{
    // The same rule with the bounds of the file: 45000 % 101 is 55, so 445 lines or 44945
    // characters are kept.
    const struct {
        std::size_t before;
        std::size_t kept;
    } cases[] = {{50000, 50000}, {50001, 45000 - 45000 % 101}, {50050, 45000 - 45000 % 101}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string old = repeated("A", c.before % 101) + linesOf(c.before - c.before % 101, '\n');
        writeFileAtomically(folder / "log", old);
        log.log(1, "", "new");
        EXPECT_EQ(fileContent(), text::characterSlice(old, c.before - c.kept) + stamp() + "new\n");
    }
    // One line longer than what is kept leaves nothing of it.
    writeFileAtomically(folder / "log", repeated("x", 60000));
    log.log(1, "", "new");
    EXPECT_EQ(fileContent(), stamp() + "new\n");
}

TEST_F(LoggerTest, ACutAtALineStartKeepsThatLine)
{
    // The count is in characters. A cut within a line moves on to the next line start: 1 falls
    // inside ab and leaves cd. A cut of 3 already stands at a line start and loses nothing more.
    // Without a later line, nothing is left.
    const struct {
        const char* text;
        std::size_t count;
        const char* kept;
    } cases[] = {
        {"ab\rcd\r", 0, "ab\rcd\r"}, {"ab\rcd\r", 1, "cd\r"}, {"ab\rcd\r", 3, "cd\r"},
        {"ab\ncd\n", 4, ""},         {"abc", 1, ""},          {"\xC3\xA9\xC3\xA9\nx", 2, "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logText::wholeLinesAfter(c.text, c.count), c.kept) << c.text << " " << c.count;
}

// Texts from peers and multi-line texts of the program itself: each event
// stays one line of the field and of the file, its fields split by TABs only.
TEST_F(LoggerTest, AnEventIsOneLine)
{
    // A run of line ends becomes one bar, with the spaces around it trimmed, and line ends at the
    // very start or end vanish. Spaces at the outer ends of the event stay. A TAB turns into a
    // space, as it would look like another column. Other control characters are spelled as hex,
    // while é passes unchanged.
    const struct {
        const char* category;
        const char* text;
        const char* line;
    } cases[] = {
        {"", "Items to Ben queued\rText of Message:  \rhello\r", "Items to Ben queued | Text of Message: | hello"},
        {"", "reply\r\n-bad\r\n\r\nthird", "reply | -bad | third"},
        {"", "\n\nleading", "leading"},
        {"", "  kept  \r  around  ", "  kept | around  "},
        {"peer\tname", "a\tb", "peer name\ta b"},
        {"", "bell\x07 and \x1b[31m", "bell\\x07 and \\x1B[31m"},
        {"", "caf\xC3\xA9 \x7f", "caf\xC3\xA9 \\x7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        field.content.clear();
        fs::remove(folder / "log");
        log.log(1, c.category, c.text);
        EXPECT_EQ(field.content, stamp() + c.line + "\r");
        EXPECT_EQ(fileContent(), stamp() + c.line + "\n");
    }
}

TEST_F(LoggerTest, MissingFileIsCreatedPrivate)
{
    log.log(2, "", "first");
    EXPECT_EQ(fileContent(), stamp() + "first\n");
    // Only the owner may read and write; group and others get no rights.
    EXPECT_EQ(fs::status(folder / "log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LoggerTest, LinesAreAppendedWithoutRewritingTheFile)
{
    writeFileAtomically(folder / "log", "old\n");
    // Appending keeps the inode, whereas putting a new file in place of the old one would change
    // it.
    const auto inode = [&] {
        struct stat status {};
        ::stat((folder / "log").c_str(), &status);
        return status.st_ino;
    };
    const ino_t first = inode();
    for (int i = 0; i < 3; ++i)
        log.log(2, "", "line " + std::to_string(i));
    EXPECT_EQ(inode(), first) << "the file grows where it is";
    EXPECT_EQ(fileContent(), "old\n" + stamp() + "line 0\n" + stamp() + "line 1\n" + stamp() + "line 2\n");
}

TEST_F(LoggerTest, AFileIsCutBackSoonAfterItPassesTheBoundNotForEachLine)
{
    // 40000 characters in 80000 bytes: past the bound in bytes only.
    writeFileAtomically(folder / "log", linesOf(40000, '\n'));
    // The second name holds on to the original file. As soon as log is replaced by a new file, the
    // two names stop being equivalent, which is how the loops below notice a cut.
    fs::create_hard_link(folder / "log", folder / "same");
    const std::string text = repeated("x", 100);
    // The clock stands still and the text is the same, so each logged line has this length.
    const std::size_t lineCharacters = text::characterLength(stamp() + text + "\n");
    std::size_t characters = 40000;
    // Stops before the line that would pass 50000 characters, so no cut is due yet.
    while (characters + lineCharacters <= 50000) {
        log.log(2, "", text);
        characters += lineCharacters;
    }
    EXPECT_TRUE(fs::equivalent(folder / "log", folder / "same")) << "within the bound: appended to, never rewritten";

    // Past it, the file is cut back within a few kilobytes, not at once.
    int linesPast = 0;
    // The limit of 1000 ends the loop even if no cut ever comes.
    while (fs::equivalent(folder / "log", folder / "same") && linesPast < 1000) {
        log.log(2, "", text);
        ++linesPast;
    }
    EXPECT_GT(linesPast, 1);
    // linesPast includes the line that set off the cut. The allowance is 5000 characters and two
    // more lines.
    EXPECT_LE(static_cast<std::size_t>(linesPast) * lineCharacters, 5000u + 2 * lineCharacters);
    const std::string content = fileContent();
    // The whole lines of the last 45000 characters, and the new one.
    EXPECT_LE(text::characterLength(content), 45000u + lineCharacters);
    EXPECT_GT(text::characterLength(content), 45000u);
    // Depending on how many lines were logged, the first line kept is an old one of 100 é or a
    // logged one with its stamp. Either has to be whole.
    EXPECT_TRUE(content.starts_with(repeated("\xC3\xA9", 100) + "\n") || content.starts_with(stamp()))
        << "a line cut in two goes whole";
    EXPECT_EQ(content.substr(content.size() - text.size() - 1), text + "\n");
}

TEST_F(LoggerTest, FileThatCannotBeWrittenIsSkippedSilently)
{
    // One path lacks its parent folder, which the logger must not create, and the other names a
    // folder. Neither can be opened as a log file, yet the field still gets its line.
    for (const fs::path& path : {folder / "missing" / "log", folder / "aFolder"}) {
        SCOPED_TRACE(path);
        fs::create_directory(folder / "aFolder");
        log.file = FolderItem(path);
        field.content.clear();
        log.log(2, "", "still shown");
        EXPECT_EQ(field.content, stamp() + "still shown\r");
        EXPECT_FALSE(fs::exists(folder / "missing"));
        EXPECT_TRUE(fs::is_directory(folder / "aFolder"));
    }
    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_TRUE(app.quitCodes.empty());
}

// The log is no entry: a failure of its field rises to the caller, whose
// entry reports it, and the log reports nothing of its own.
TEST_F(LoggerTest, ErrorInTheFieldRisesToTheCaller)
{
    // Level 2 is within logLevel 4, so the line does reach the field and meets the failure there.
    field.failing = true;
    EXPECT_THROW(log.log(2, "", "text"), OutOfBoundsException);
    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_TRUE(app.quitCodes.empty());
}

} // namespace
