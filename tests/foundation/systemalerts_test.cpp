/*
 * Checks that alerts bring the application forward before they appear and that the caller gets the
 * right answer or error. The recording application keeps each alert with its captions and plays
 * back prepared answers, while the plain test application offers just a message box, which the
 * alerts fall back on.
 */
#include "foundation/systemalerts.h"
#include "platform/exceptions.h"
#include "support/recordingapplication.h"

#include <gtest/gtest.h>

using namespace velloq;
using velloq::testing::RecordingApplication;
using velloq::testing::TestApplication;

TEST(SystemAlerts, OneButtonAlertsComeToTheFrontFirst)
{
    RecordingApplication app;

    // Given only a text, the alert takes kind 1, an empty explanation and a single OK button.
    SystemAlerts::SystemAlert("Saved.");
    SystemAlerts::SystemAlert(2, "There may have been an error extracting one or more attachments.");
    SystemAlerts::SystemAlert(1, "That name is already in use.", "Please choose a different name.");

    EXPECT_EQ(app.events, (std::vector<std::string>{"front", "alert", "front", "alert", "front", "alert"}));
    ASSERT_EQ(app.alerts.size(), 3u);
    const StandardAlert& note = app.alerts[0];
    EXPECT_EQ(note.kind, 1);
    EXPECT_EQ(note.message, "Saved.");
    EXPECT_EQ(note.explanation, "");
    EXPECT_EQ(note.defaultButtonCaption, "OK");
    EXPECT_EQ(note.cancelButtonCaption, "");
    EXPECT_TRUE(note.moveable);
    EXPECT_EQ(note.position, 0);
    EXPECT_EQ(app.alerts[1].kind, 2);
    EXPECT_EQ(app.alerts[2].explanation, "Please choose a different name.");
}

TEST(SystemAlerts, TwoButtonAlertIsTrueOnlyForTheFirstButton)
{
    // okCancel chooses between the captions OK and Cancel or Yes and No. answer is the number of
    // the button pressed, and only 1 yields true.
    struct Case {
        bool okCancel;
        int answer;
        const char* first;
        const char* second;
        bool result;
    };
    for (const Case& c : {Case{true, 1, "OK", "Cancel", true}, Case{true, 2, "OK", "Cancel", false},
                          Case{false, 1, "Yes", "No", true}, Case{false, 2, "Yes", "No", false}}) {
        RecordingApplication app;
        // The answer has to be waiting before the call, since the alert returns only once it has
        // one.
        app.answers.push_back(c.answer);

        const bool result = SystemAlerts::SystemAlert(1, "Would you like to save the changes?", "", c.okCancel);

        EXPECT_EQ(result, c.result) << c.first << " answered " << c.answer;
        ASSERT_EQ(app.alerts.size(), 1u);
        EXPECT_EQ(app.alerts[0].defaultButtonCaption, c.first);
        EXPECT_EQ(app.alerts[0].cancelButtonCaption, c.second);
        EXPECT_EQ(app.alerts[0].whichIsDefaultButton, 1);
        EXPECT_EQ(app.alerts[0].whichIsCancelButton, 0);
        EXPECT_EQ(app.events.front(), "front");
    }
}

// An alert that fails is the asker's failure: it rises to the asker's entry.
TEST(SystemAlerts, TwoButtonAlertThatFailsRaisesToTheAsker)
{
    RecordingApplication app;
    app.onAlert = [] { throw OutOfBoundsException("no such button"); };

    EXPECT_THROW(SystemAlerts::SystemAlert(2, "Quit?", "", true), OutOfBoundsException);

    // Nothing along the way may report the error, as the asker's entry would then report it a
    // second time.
    EXPECT_TRUE(app.quitCodes.empty());
    EXPECT_TRUE(app.messageBoxes.empty());
}

TEST(SystemAlerts, AnApplicationWithOnlyAMessageBoxShowsTheTextsThere)
{
    TestApplication app;

    // The box offers no choice, so the question counts as answered with the first button. The
    // explanation follows after a blank line, which is left out when there is none, as with
    // "Done."
    EXPECT_TRUE(SystemAlerts::SystemAlert(2, "Quit now?", "Transfers are still running.", true));
    SystemAlerts::SystemAlert("Done.");

    EXPECT_EQ(app.messageBoxes, (std::vector<std::string>{"Quit now?\n\nTransfers are still running.", "Done."}));
}

TEST(SystemAlerts, OneButtonAlertWithoutAnApplicationRaises)
{
    // No application object exists in this test. Bringing one to the front would quietly do
    // nothing, but an alert that cannot be shown has to raise.
    EXPECT_THROW(SystemAlerts::SystemAlert("Saved."), NilObjectException);
}
