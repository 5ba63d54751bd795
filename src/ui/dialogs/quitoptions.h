#pragma once
// The dialog "Confirm Quit" that the quit road shows when the user wants to
// be asked: quit, keep running with the main window parked on its screen
// edge, or cancel. The user can switch the question off for good, and the
// dialog quits by itself when nobody answers within 15 seconds.
#include "platform/clock.h"
#include "settings/preferences.h"

#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QPushButton>

#include <functional>
#include <memory>

namespace velloq {

// What the dialog reaches of the application.
struct quitOptionsHost {
    // The user settings, where a confirmed "Don't ask again" is stored; may be nullptr.
    preferences* prefs = nullptr;
    // Parks the main window on its screen edge.
    std::function<void()> homeGoHome;
    // The two windows that "Just hide" does not close: the main window stays
    // as it is, the preferences window is hidden with its contents.
    std::function<bool(const QWidget*)> isMainWindow;
    std::function<bool(const QWidget*)> isPreferencesWindow;
    // The large logo; nullptr leaves its place empty.
    std::shared_ptr<QImage> logo;
};

class WindowQuitOptions : public QDialog {
public:
    enum answer { cancelAnswer = 0, quitAnswer = 1, hideAnswer = 2 };
    static constexpr int autoQuitMilliseconds = 15000;

    explicit WindowQuitOptions(quitOptionsHost host);
    ~WindowQuitOptions() override;

    // The dialog being asked now, or nullptr.
    static WindowQuitOptions* current();

    // Runs the dialog and acts on the answer: a confirmed quit with the box
    // ticked sets the quitting question setting to 2 (do not ask) and saves
    // the settings; "Just
    // hide" parks the main window, hides the preferences window and closes
    // every other visible window. Returns the answer.
    int init();
    void doQuit();

    // The user's choice; cancelAnswer until a button or the timer answers.
    int ok = cancelAnswer;

    QPushButton* justHide_but;
    QPushButton* cancel_but;
    QPushButton* Quit_but;
    QCheckBox* dontAsk_chk;

    // Escape and the close box answer as "Cancel" does.
    void reject() override;

private:
    void justHide_but_Action();
    void cancel_but_Action();
    void dontAsk_chk_Action();
    void putAwayWindows();

    quitOptionsHost host_;
    Timer Timer1;
};

// Asks with a fresh dialog and returns its answer (1 quit, 2 hidden, 0
// cancelled). A request made while the dialog is asked answers 0: the
// question already on screen decides.
int runQuitOptions(const quitOptionsHost& host);

} // namespace velloq
