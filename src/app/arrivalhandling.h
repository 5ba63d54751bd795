#pragma once
// What the application does with a message that arrived for this node, once
// the running node has placed its items in the auto-save folder of the
// message's kind: a line goes to the log, and the arrival is announced as the user's receiving action for the kind
// asks: a sound, the mark on the program's icon while it is in the background, and an alert window of its own, placed
// below the alert windows already open.
//
// A message whose items all had to be kept (keptitems.h) opens no alert: the
// window of kept items offers them.
//
// The kinds "file", "message" and "FileMessage" are announced (the receiving
// action under File, message, or filemessage falling back to
// message); any other kind is only logged. A kind whose receiving action
// is not stored (a "message" action has no default) is logged and not
// announced; its items go where files go.
//
// While the program starts, arrivals are logged and held back, and
// announced in arrival order once start-up has finished.
#include "app/arrivalwindows.h"
#include "attachments/keptitems.h"
#include "foundation/hash.h"
#include "foundation/list.h"
#include "messages/qzmessage.h"
#include "settings/preferences.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class iconNotifier;
class logger;
class sounds;

class arrivalHandling {
public:
    // An arrival beyond this many open alert windows opens none: the sender
    // decides how many messages come, and every window costs memory and room.
    static constexpr int mostOpenAlerts = 50;

    // Logs the arrival and announces it (or holds it back during start-up).
    // items are the placed folder items; itemsText names them, each after a CR.
    void notifyMessageArrival(const QZmessageRef& msg, const listRef& items, const std::string& itemsText);
    // The auto-save folder of the kind, which the running node places into.
    std::string getAutoSavePath(const std::string& kind);
    void autoSaveLocationMoved(const std::string& path);
    // Offers the kept item to the person, in the window of kept items.
    void itemKept(const attachmentsStuff::keptItem& item);

    // Opens the alert window of the arrival and places it.
    void notifyWithAlert(const QZmessageRef& msg, const listRef& items);
    // The first alert window keeps its saved place; a later one opens 20
    // pixels below and to the right of the one placed last, while that is
    // open where it was placed, else of the lowest one open. Where it would leave the main
    // screen's usable area at the bottom, the cascade starts over at the
    // top, its title bar on the screen; at the right, over at the left edge.
    // The window's frame counts as the largest of the open alerts' frames,
    // since the window manager frames a window only once it is shown.
    void setAlertTopLeft(const arrivalAlertWindowRef& w);
    // True when the table of alert windows exists and holds none.
    bool noAlerts();
    // Announces the arrivals held back during start-up, in arrival order.
    void announceHeldBack();

    // What the handling reaches; each may be nullptr until the application
    // has made it, and is then left out. log is the application's log, which
    // its node writes to too.
    logger* log = nullptr;
    preferences* prefs = nullptr;
    sounds* soundList = nullptr;
    iconNotifier* icon = nullptr;
    arrivalWindows* windows = nullptr;
    // True while start-up runs: arrivals are held back.
    bool inAppOpen = false;
    // The held-back arrivals; entry i of each belongs to one arrival.
    std::vector<QZmessageRef> messagesToDeliver;
    std::vector<listRef> fileListToDeliver;
    std::vector<std::string> logFileTextToDeliver;
    // The open alert windows by message id; the windows enter and leave it
    // themselves. Made early in start-up.
    std::shared_ptr<aHash> alerts;

private:
    // The alert window the cascade placed last, and where it placed it: the
    // cascade goes on from there while the window is open and not moved away.
    std::weak_ptr<arrivalAlertWindow> lastCascaded;
    std::int32_t lastCascadedTop = 0;
    std::int32_t lastCascadedLeft = 0;
};

} // namespace velloq
