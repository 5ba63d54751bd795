/*
 * Ties a window to its stored state: initWinStates restores or creates the state, and the two
 * event methods keep it current and save the file. The state object is shared with the preferences
 * table, so changing its fields is enough before a save.
 */
#include "settings/windowstatewindow.h"

#include "platform/exceptions.h"
#include "settings/settingslog.h"

namespace velloq {

void winStateWindow::saveStates()
{
    // A window that cannot remember its place is no reason to end the run.
    try {
        winStates->save();
    } catch (const IOException& e) {
        settingsLog::problem(std::string("window states not saved: ") + e.what());
    }
}

void winStateWindow::initWinStates(std::shared_ptr<preferences> states, const std::string& stateName)
{
    // Applying a state moves and resizes the window, and those notifications must not be recorded
    // or saved as the user's own.
    initializingWinStates = true;
    winStates = std::move(states);
    myStateName = stateName;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{initializingWinStates};

    if (winStates->defined(myStateName)) {
        myState = winStates->get(myStateName).objectAs<windowState>();
        if (!myState)
            settingsLog::problem("window state \"" + myStateName + "\" holds no window state; a fresh one replaces it");
        else if (!sanityCheck()) {
            myState->setWindowState(*this, ignoreSize, false);
            return;
        }
    }
    makeNewWindowState();
    winStates->set_(myStateName, myState);
    saveStates();
}

void winStateWindow::makeNewWindowState()
{
    myState = std::make_shared<windowState>(*this);
}

bool winStateWindow::sanityCheck()
{
    // With a usable area starting at 24, a stored top of 10 is rejected and one of 24 passes.
    return myState->top < windowState::mainScreenAvailable().top;
}

void winStateWindow::Event_Moved()
{
    if (initializingWinStates || !myState)
        return;
    if (Moved())
        return;
    // Only the position is written, so size, visibility and a subclass's own fields stay as last
    // recorded.
    myState->top = top();
    myState->left = left();
    saveStates();
}

void winStateWindow::Event_Resized()
{
    Resized();
    if (initializingWinStates || !myState)
        return;
    myState->setStateFromWindow(*this);
    saveStates();
}

} // namespace velloq
