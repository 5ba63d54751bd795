#pragma once
// The start-up of the program: everything that lives for the whole run is
// made here, in a fixed order, into the application's parts. open() takes
// the process from the single-copy check through the folders and settings
// files; openNetworking() makes the running node (the node, the server
// object and the messenger, in that order); openWindows() the windows. The
// application registers for a setting only
// once what the setting touches exists, and the log reaches the screen only
// at the very end, with the lines held until then. Arrivals that come in
// meanwhile are held back and announced last.
#include "app/appparts.h"
#include "node/nodesettings.h"
#include "settings/welcomeprompt.h"

namespace velloq {

class NodeOwner;

class startupSequence {
public:
    // How the process start ended.
    enum class openResult { running, anotherCopyRuns, cancelled, failed };

    // The running node tells owner what happens.
    startupSequence(appParts& parts, NodeOwner& owner);

    // The process start: the random source, the single-copy check (another
    // copy is brought to the front and this one is to end), then the
    // type-tag factory, the storage folder and the user settings, the log,
    // the data folder and the identity (asking welcome for the name on the
    // first start), the table of alert windows and the networking settings.
    // Arrivals are held back from the check on, until
    // finishOpen().
    openResult open(WelcomePrompt& welcome);
    // The start-up after open(): the running node, listening, with the
    // settings routed to it, and the scan timer. False when a step failed
    // (the reporter has then asked the program to end).
    bool openNetworking();
    // The networking module's start-up, before the node is made: the
    // running node's settings from the identity, the networking settings and
    // the receiving actions, with the application's log and the settings
    // files a server's push writes; the firewall is told of the port.
    NodeSettings QZNinitializeNetworking();
    // The end of the start-up: the window states, the sound table and the
    // main window, the first scan, the sleep watch, the hidden launch (only
    // when the login item started the program), the preferences window with
    // the log on screen, and the arrivals held back announced.
    bool openWindows(appWindows& windowMaker, bool startedByLoginItem);
    // Arrivals are no longer held back, and those held back are announced.
    void finishOpen();

private:
    // The timers' network scan, by the running node while there is one.
    void scanNetwork();

    appParts& parts;
    NodeOwner& nodeOwner;
};

} // namespace velloq
