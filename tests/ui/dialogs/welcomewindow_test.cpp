// The welcome window: the proposed name, the answers and what they return,
// the refused characters, and the choice that cannot be undone.
#include "platform/clock.h"
#include "support/recordingapplication.h"
#include "ui/dialogs/welcomename.h"
#include "ui/dialogs/welcomewindow.h"
#include "ui/keyboard.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velloq::testing {
namespace {

// Checks the cleaning of a proposed name on its own, then drives the real dialog from inside its
// modal run. The fixture's run() queues the test's steps on a zero timer and calls init(), which
// holds until those steps end the dialog, so expectations on the open window belong in the steps
// and those on the answer come after. The name check and the beep are callbacks that record into
// the fixture. Time is a manual clock: a test that has OK accepted must advance it past the
// fade-out, or init() does not return. The last two tests build the window themselves, one without
// a name check and one without running it.
TEST(WelcomeName, TheProposedNameIsCleanedToPass)
{
    // Accents are dropped and ß becomes two letters. Refused characters and tabs leave at most one
    // blank between words, and the ends are trimmed: "  a;b|c\td  " gives "a b c d". A name with
    // nothing usable comes out empty, and 300 characters are cut to 255.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ann Lee", "Ann Lee"},
        {"José Müller-Øst", "Jose Muller-Ost"},
        {"Straße", "Strasse"},
        {"Doe, John (admin)", "Doe John admin"},
        {"  a;b|c\td  ", "a b c d"},
        {"O'Brien Jr.", "O'Brien Jr."},
        {"张伟", ""},
        {"", ""},
        {std::string(300, 'x'), std::string(255, 'x')},
    };
    for (const auto& [proposed, expected] : cases)
        EXPECT_EQ(welcomeName::cleaned(proposed), expected) << proposed;
}

class WelcomeWindow : public ::testing::Test {
public:
    // Runs the dialog with the steps done inside its modal run; the answer.
    bool run(std::string& name, std::function<void(windowWelcome&)> steps)
    {
        // This check refuses a name only for a '!', so a step provokes a refusal by putting one in
        // the field.
        windowWelcome window(
            [this](const std::string& n) {
                checked.push_back(n);
                return n.find('!') == std::string::npos;
            },
            [this] { ++beeps; });
        // The timer can fire only once init() runs its event loop, so the steps find the dialog
        // open. Capturing steps by reference holds because run() does not return before init()
        // does.
        QTimer::singleShot(0, &window, [&window, &steps] { steps(window); });
        // The name goes in as the proposal and comes back changed only when OK is accepted.
        const bool answer = window.init(name);
        EXPECT_FALSE(window.isVisible());
        return answer;
    }
    // Lets the fade-out run to its end.
    void fadeOut() { clock.advance(700); }

    // Members are built in this order and destroyed in reverse: scoped takes a reference to clock,
    // so clock must stay declared before it.
    RecordingApplication app;
    ManualClock clock;
    ScopedClock scoped{clock};
    std::vector<std::string> checked;
    int beeps = 0;
};

// Every row starts from "José Müller" in a new window. The name afterwards shows what happened:
// "Jose Muller" is the cleaned proposal accepted, while the accented form means init() left the
// caller's string alone.
TEST_F(WelcomeWindow, AnswersTable)
{
    struct Case {
        const char* what;
        // The fixture is passed in because these lambdas capture nothing and still need fadeOut().
        std::function<void(windowWelcome&, WelcomeWindow&)> steps;
        bool answer;
        std::string name;
        int beeps;
    };
    const std::vector<Case> cases = {
        {"OK takes the cleaned proposal",
         [](windowWelcome& w, WelcomeWindow& t) {
             w.ok_but->click();
             t.fadeOut();
         },
         true, "Jose Muller", 0},
        {"typing replaces the selected proposal; blanks are kept",
         [](windowWelcome& w, WelcomeWindow& t) {
             // The blanks in " Ann " survive, so a typed name is not put through the cleaning that
             // trims a proposal.
             typeText(*w.name_txt, QStringLiteral(" Ann "));
             w.ok_but->click();
             t.fadeOut();
         },
         true, " Ann ", 0},
        {"a refused name beeps and the dialog goes on",
         [](windowWelcome& w, WelcomeWindow& t) {
             // The first click costs the one beep and leaves OK enabled for another try; the
             // second click is accepted and adds none.
             w.name_txt->setText(QStringLiteral("Ann!"));
             w.ok_but->click();
             EXPECT_TRUE(w.isVisible());
             EXPECT_TRUE(w.ok_but->isEnabled());
             w.name_txt->setText(QStringLiteral("Ann"));
             w.ok_but->click();
             t.fadeOut();
         },
         true, "Ann", 1},
        {"Cancel", [](windowWelcome& w, WelcomeWindow&) { w.cancel_but->click(); }, false, "José Müller", 0},
        {"Escape", [](windowWelcome& w, WelcomeWindow&) { w.reject(); }, false, "José Müller", 0},
        {"Close Window", [](windowWelcome& w, WelcomeWindow&) { EXPECT_FALSE(w.menuItemChosen("fileCloseWindow")); },
         false, "José Müller", 0},
        {"once OK took a name, Cancel and Close Window change nothing",
         [](windowWelcome& w, WelcomeWindow& t) {
             w.ok_but->click();
             // From here until the fade ends the answer is settled: the controls are disabled, and
             // click() on a disabled button does nothing.
             EXPECT_FALSE(w.ok_but->isEnabled());
             EXPECT_FALSE(w.cancel_but->isEnabled());
             EXPECT_FALSE(w.name_txt->isEnabled());
             w.cancel_but->click();
             EXPECT_FALSE(w.menuItemChosen("fileCloseWindow"));
             menuItemStates items;
             w.enableMenuItems(items);
             EXPECT_FALSE(items.enabled("fileCloseWindow"));
             // The manual clock has not moved since OK, so the fade is still pending and the
             // window must still be up.
             EXPECT_TRUE(w.isVisible());
             t.fadeOut();
         },
         true, "Jose Muller", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture lives through the whole table, so the count starts again for each row.
        beeps = 0;
        std::string name = "José Müller";
        EXPECT_EQ(run(name, [&](windowWelcome& w) { c.steps(w, *this); }), c.answer);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(beeps, c.beeps);
    }
}

TEST_F(WelcomeWindow, TheProposalIsSelectedAndOKFollowsTheField)
{
    std::string name = "Ann";
    run(name, [](windowWelcome& w) {
        EXPECT_EQ(w.name_txt->selectedText(), "Ann");
        EXPECT_TRUE(w.ok_but->isEnabled());
        w.name_txt->clear();
        EXPECT_FALSE(w.ok_but->isEnabled());
        typeText(*w.name_txt, QStringLiteral("b"));
        EXPECT_TRUE(w.ok_but->isEnabled());
        w.cancel_but->click();
    });
    // Nothing of this name survives the cleaning, so the field opens empty and OK is off before
    // any edit.
    std::string nothingLeft = "张伟";
    run(nothingLeft, [](windowWelcome& w) {
        EXPECT_EQ(w.name_txt->text(), "");
        EXPECT_FALSE(w.ok_but->isEnabled());
        w.cancel_but->click();
    });
}

TEST_F(WelcomeWindow, SemicolonAndBarAreRefusedHoweverTheyCome)
{
    struct Case {
        const char* what;
        std::function<void(windowWelcome&)> input;
        QString text;
        int beeps;
    };
    // The input is refused as a whole: pasting "x|y" leaves "Ann", not "Annxy", and beeps once
    // however many characters came with it.
    const std::vector<Case> cases = {
        {"typed semicolon", [](windowWelcome& w) { typeText(*w.name_txt, QStringLiteral(";")); }, "Ann", 1},
        {"typed bar", [](windowWelcome& w) { typeText(*w.name_txt, QStringLiteral("|")); }, "Ann", 1},
        {"typed letter", [](windowWelcome& w) { typeText(*w.name_txt, QStringLiteral("e")); }, "Anne", 0},
        {"pasted with a bar",
         [](windowWelcome& w) {
             QApplication::clipboard()->setText(QStringLiteral("x|y"));
             w.name_txt->paste();
         },
         "Ann", 1},
        {"pasted clean",
         [](windowWelcome& w) {
             QApplication::clipboard()->setText(QStringLiteral(" Lee"));
             w.name_txt->paste();
         },
         "Ann Lee", 0},
        {"dropped or inserted with a semicolon", [](windowWelcome& w) { w.name_txt->insert(QStringLiteral("a;b")); },
         "Ann", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        beeps = 0;
        std::string name = "Ann";
        run(name, [&](windowWelcome& w) {
            // The proposal opens selected. Moving to the end without marking drops the selection,
            // so a typed "e" gives "Anne" instead of replacing everything with "e".
            w.name_txt->end(false);
            c.input(w);
            EXPECT_EQ(w.name_txt->text(), c.text);
            w.cancel_but->click();
        });
        EXPECT_EQ(beeps, c.beeps);
    }
}

TEST_F(WelcomeWindow, TheApplicationsNameCheckSaysWhyAndTheWindowListsWhatAnameMayHold)
{
    // With an empty check callback the window falls back on the application's own check, which
    // explains a refusal in an alert.
    windowWelcome window({}, [this] { ++beeps; });
    std::string name = "Zoe";
    QTimer::singleShot(0, &window, [&] {
        EXPECT_NE(window.names_lbl->text().toStdString().find("digits, blanks, full stops, apostrophes and hyphens"),
                  std::string::npos);
        // Text set in the field is not cleaned, so the ë reaches the check and is refused.
        window.name_txt->setText(QString::fromUtf8("Zoë"));
        window.ok_but->click();
        ASSERT_EQ(app.alerts.size(), 1u);
        EXPECT_EQ(app.alerts.front().message, "Invalid name.");
        window.name_txt->setText(QStringLiteral("Zoe"));
        window.ok_but->click();
        clock.advance(700);
    });
    EXPECT_TRUE(window.init(name));
    EXPECT_EQ(name, "Zoe");
    EXPECT_EQ(beeps, 1);
}

// The window says whether the program will start at each login, as this
// start decides, and where that changes; the note lies whole on the picture,
// clear of the instructions and of what a name may hold.
TEST_F(WelcomeWindow, ItSaysWhetherTheProgramStartsAtLogin)
{
    for (const bool startsAtLogin : {true, false}) {
        SCOPED_TRACE(startsAtLogin);
        // The window is never run: the texts and positions tested here are already there after
        // construction.
        const windowWelcome window({}, {}, startsAtLogin);
        const QString note = window.loginItem_lbl->text();
        // Each phrase is tested against the flag in both directions, so a note holding both
        // phrases, or neither, fails.
        EXPECT_EQ(note.contains(QStringLiteral("will also start each time you log in")), startsAtLogin);
        EXPECT_EQ(note.contains(QStringLiteral("will not start by itself when you log in")), !startsAtLogin);
        EXPECT_TRUE(note.contains(QStringLiteral("\"Start Velloq! when I log in\" in its Preferences")));
        const QRect place = window.loginItem_lbl->geometry();
        EXPECT_TRUE(window.aboutBox_cnv->rect().contains(place));
        EXPECT_FALSE(place.intersects(window.instructions_lbl->geometry()));
        EXPECT_FALSE(place.intersects(window.names_lbl->geometry()));
        // The wrapped text needs this height at the label's width; a longer note would be cut off
        // at the bottom.
        EXPECT_LE(window.loginItem_lbl->heightForWidth(place.width()), place.height()) << note.toStdString();
    }
}

} // namespace
} // namespace velloq::testing
