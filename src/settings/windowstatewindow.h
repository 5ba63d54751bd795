#pragma once
// The base of every window that remembers where it was. The window keeps one
// state under its key in the window-state file: when it is made, a stored
// state that passes the window's sanity test is applied to it; otherwise it
// takes a fresh state from its own frame and stores it. From then on every
// resize and every move that the window does not veto is recorded in that
// same state object, which is also the value in the file's table, and the
// file is saved.
//
// The desktop program's window class implements the StateWindow geometry
// and passes its moved and resized notifications to Event_Moved and
// Event_Resized; the logic here needs no display.
#include "settings/preferences.h"
#include "settings/windowstate.h"

#include <memory>
#include <string>

namespace velloq {

class winStateWindow : public StateWindow {
public:
    // Set by a subclass before initWinStates: a restored state then leaves
    // the window's size alone (honoured by the plain windowState only).
    bool ignoreSize = false;

    // The moved notification: unless the window is still being made (or its
    // state not yet looked up) or the
    // subclass vetoes the move (Moved answers true), records top and left
    // and saves the file.
    void Event_Moved();
    // The resized notification: raises Resized, then, unless the window is
    // still being made, records the window in its state (the state's kind
    // decides what) and saves the file.
    void Event_Resized();

protected:
    // Restores or creates the window's state under stateName in winStates.
    // A subclass calls it from its own constructor, once its frame is set up.
    // A stored value that is not a window state is replaced by a fresh state,
    // with a log line.
    void initWinStates(std::shared_ptr<preferences> winStates, const std::string& stateName);

    // Leaves myState set to a new state; the base takes a windowState from
    // the window's current frame. Subclasses place the window first, make
    // their own kind of state or preset its fields.
    virtual void makeNewWindowState();
    // True when the restored myState must not be applied: the base rejects a
    // top above screen 0's usable area.
    virtual bool sanityCheck();
    // Raised for each move after construction; true keeps the move from being recorded.
    virtual bool Moved() { return false; }
    // Raised for each resize, also while the window is being made.
    virtual void Resized() {}

    std::shared_ptr<preferences> winStates;
    std::string myStateName;
    windowStateRef myState;
    bool initializingWinStates = false;

    // Saves the window-state file; a file that cannot be written is logged.
    void saveStates();
};

} // namespace velloq
