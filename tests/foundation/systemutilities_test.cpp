/*
 * Checks helpers that wrap the operating system: account names, the screen hit test, random
 * integers and the Mac type and creator of files. The larger tests loop over a local table of
 * cases with non-fatal checks, so one bad row does not hide the next. The screen tests take their
 * monitors from a RecordingApplication, while the login name and the file attributes come from the
 * real account and a real scratch file.
 */
#include "foundation/filetypes.h"
#include "foundation/osusername.h"
#include "foundation/randomgetter.h"
#include "foundation/screenutilities.h"
#include "platform/streams.h"
#include "support/recordingapplication.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <set>

using namespace velloq;
using velloq::testing::RecordingApplication;
using velloq::testing::ScratchFolder;

// User name

TEST(OSuserName, FullNameIsTheCommentUpToItsFirstCommaElseTheLoginName)
{
    struct Case {
        const char* login;
        const char* comment;
        bool shortName;
        const char* name;
    };
    // The last two rows give the same name as UTF-8 and as the single byte E9; both must come out
    // as UTF-8. A comment of ",,," has nothing before its first comma and falls back to the login
    // name like an empty one.
    for (const Case& c : {Case{"ada", "Ada Lovelace,Room 12,,", false, "Ada Lovelace"},
                          Case{"ada", "Ada Lovelace,Room 12,,", true, "ada"}, Case{"ada", "", false, "ada"},
                          Case{"ada", ",,,", false, "ada"}, Case{"jose", "Jos\xc3\xa9", false, "Jos\xc3\xa9"},
                          Case{"jose", "Jos\xe9", false, "Jos\xc3\xa9"}}) {
        EXPECT_EQ(OSuserName::nameFromAccount(c.login, c.comment, c.shortName), c.name) << c.comment;
    }
}

TEST(OSuserName, ShortNameIsTheLoginNameOfThisProcess)
{
    // The entry lives in static storage that a later getpwuid call may overwrite, and it must not
    // be freed.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(OSuserName::OSUserNameOSX(true), account->pw_name);
    EXPECT_FALSE(OSuserName::OSUserName().empty());
}

// Screens

TEST(ScreenUtilities, APointIsOnAScreenUpToAndIncludingItsEdges)
{
    RecordingApplication app;
    // Rectangles are top, left, height, width. The second screen spans -200 to 1000 down and 1920
    // to 3520 across, so 3520 is on it and 3521 is not. The point 0, 0 counts although the first
    // screen's inner rectangle starts at 27.
    app.screenAreas = {{{0, 0, 1080, 1920}, {27, 0, 1053, 1920}}, {{-200, 1920, 1200, 1600}, {-200, 1920, 1200, 1600}}};
    struct Case {
        std::int32_t top, left;
        bool onScreen;
    };
    for (const Case& c :
         {Case{0, 0, true}, Case{1080, 1920, true}, Case{500, 100, true}, Case{1081, 100, false}, Case{-1, 100, false},
          Case{-200, 3520, true}, Case{1000, 3521, false}, Case{1001, 2000, false}, Case{10, -5, false}}) {
        // The size of 400 by 600 has no say: at 1080, 1920 only the corner itself touches the
        // screen.
        EXPECT_EQ(screenUtilities::RectInSomeScreen(c.top, c.left, 400, 600), c.onScreen)
            << "top " << c.top << " left " << c.left;
    }
}

TEST(ScreenUtilities, NoScreensHoldNoPoint)
{
    EXPECT_FALSE(screenUtilities::RectInSomeScreen(10, 10, 1, 1));
    RecordingApplication app;
    EXPECT_FALSE(screenUtilities::RectInSomeScreen(10, 10, 1, 1));
}

// Random numbers

TEST(RandomGetter, DrawsEveryValueOfTheRangeBothEndsIncluded)
{
    randomGetter random;
    std::set<std::int32_t> drawn;
    // With 1001 possible values and 100000 draws, the chance that a working generator misses one
    // is negligible.
    for (int i = 0; i < 100000; ++i)
        drawn.insert(random.getRandom(1000, 0));
    EXPECT_EQ(drawn.size(), 1001u);
    EXPECT_EQ(*drawn.begin(), 0);
    EXPECT_EQ(*drawn.rbegin(), 1000);
}

TEST(RandomGetter, SingleValueAndReversedBounds)
{
    randomGetter random;
    EXPECT_EQ(random.getRandom(5, 5), 5);
    for (int i = 0; i < 100; ++i) {
        // The bounds come in the opposite order to the test above, and the result must still lie
        // between them.
        std::int32_t value = random.getRandom(0, 3);
        EXPECT_TRUE(value >= 0 && value <= 3) << value;
    }
}

// File types

TEST(FileTypes, NamedTypesCarryTheirMacTypeAndCreator)
{
    struct Case {
        const char* name;
        const char* type;
        const char* creator;
    };
    for (const Case& c :
         {Case{"prefs", "TEXT", "R*ch"}, Case{"special/any", "????", "????"}, Case{"destlist", "TEXT", "R*ch"},
          Case{"mailastext", "TEXT", "ttxt"}, Case{"sound", "", ""}, Case{"special/folder", "", ""}}) {
        const FileType* type = FileTypes::named(c.name);
        ASSERT_NE(type, nullptr) << c.name;
        EXPECT_EQ(type->macType, c.type);
        EXPECT_EQ(type->macCreator, c.creator);
    }
    // Lookup ignores case and returns the shared object itself, so addresses can be compared.
    EXPECT_EQ(FileTypes::named("Prefs"), &FileTypes::pPrefs);
    EXPECT_EQ(FileTypes::pSound.extension, ".wav");
    EXPECT_EQ(FileTypes::named("pictures"), nullptr);
}

TEST(FileTypes, ApplyingATypeSetsOrClearsTheAttributes)
{
    ScratchFolder scratch;
    writeFileAtomically(scratch / "settings", "x");
    FolderItem file(scratch / "settings");
    if (!FileTypes::pPrefs.applyTo(file))
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";

    EXPECT_EQ(file.macType(), "TEXT");
    EXPECT_EQ(file.macCreator(), "R*ch");

    // The sound type has empty codes, so applying it must remove those set above; on a fresh file
    // this would prove nothing.
    EXPECT_TRUE(FileTypes::pSound.applyTo(file));
    EXPECT_EQ(file.macType(), "");
    EXPECT_EQ(file.macCreator(), "");
}
