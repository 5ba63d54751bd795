#pragma once
// What the windows reach of the application, each window through the part
// it needs: the main window with its menu button, the preferences window,
// and the alerts, notices and about box. The application fills these in;
// a part that the start-up has not made yet is nullptr.
#include "app/messageheader.h"
#include "foundation/hash.h"
#include "foundation/list.h"
#include "messenger/newsend.h"

#include <memory>
#include <string>

namespace velloq {

class OXnetworking;
class WindowPeople;
class bundleResources;
class iconNotifier;
class logger;
class preferences;
class sounds;

// The main window and its menu button's menu; the user's sends go to send
// (NewSends), which returns at once.
class mainWindowServices : public NewSends {
public:
    // The user settings and the window-state file.
    virtual std::shared_ptr<preferences> userSettings() = 0;
    virtual std::shared_ptr<preferences> windowStates() = 0;
    // The program's pictures.
    virtual bundleResources* pictures() = 0;
    // The node with the list of people.
    virtual WindowPeople* node() = 0;
    // Whether mail to the person named is under way now, rather than
    // waiting out a pause after a failure or its turn.
    virtual bool mailUnderWayTo(const std::string& name) = 0;
    // Ends the pending mark on the program's icon.
    virtual void releaseNotification() = 0;
    // The quit road: true when the program is not to quit now.
    virtual bool quitRequest() = 0;
    // No alert and no window but the main window is open.
    virtual bool noWindowsExceptMain() = 0;
    // Starts a network scan, unless one runs or there is no messenger yet.
    virtual void scanNetworkUnlessRunning() = 0;
};

// The preferences window: the settings files it edits, the sound table, the
// log, the node, the name check, the network scan, the deletion notices,
// DNS service discovery and the machine's address for the scan ranges.
class preferencesWindowServices {
public:
    virtual ~preferencesWindowServices() = default;
    virtual std::shared_ptr<preferences> userSettings() = 0;
    virtual std::shared_ptr<preferences> windowStates() = 0;
    virtual OXnetworking* networkingSettings() = 0;
    virtual preferences* identity() = 0;
    virtual sounds* soundTable() = 0;
    virtual logger* theLog() = 0;
    virtual WindowPeople* node() = 0;
    // True when name may become the user's name; with showAlert a refusal is shown.
    virtual bool validateName(const std::string& name, bool showAlert) = 0;
    // Starts a network scan unless the program is quitting or has no messenger yet.
    virtual void scanNetwork() = 0;
    // Tells every known node that the people named are deleted; nothing
    // without a messenger.
    virtual void announceDeletions(const listRef& names) = 0;
    // False when the server object found no DNS service discovery.
    virtual bool bonjourAvailable() = 0;
    // This machine's address as the server object sees it; empty without one.
    virtual std::string localIPaddress() = 0;
};

// Every window of the program: the two above, and what the arrival alerts,
// the notices and the about box reach.
class windowServices : public mainWindowServices, public preferencesWindowServices {
public:
    // The parts both reach, as one.
    std::shared_ptr<preferences> userSettings() override = 0;
    std::shared_ptr<preferences> windowStates() override = 0;
    WindowPeople* node() override = 0;
    // The open alert windows by message id.
    virtual std::shared_ptr<aHash> alertWindows() = 0;
    // The pending mark on the program's icon, dropped when an alert closes.
    virtual iconNotifier& iconMark() = 0;
    // The header of a message, with this node's name.
    virtual std::string makeMessageHeader(const messageHeader::headerFields& fields) = 0;
    // The about box's mail link.
    virtual void menuEmailZTR() = 0;
};

} // namespace velloq
