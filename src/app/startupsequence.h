#pragma once
// The start-up of the program: everything that lives for the whole run is
// made here, in a fixed order, into the application's parts. open() takes
// the process from the single-copy check through the folders and settings
// files; openNetworking() makes the node, the server object and the
// messenger; openWindows() the windows. The node comes before the server
// object and the messenger, the application registers for a setting only
// once what the setting touches exists, and the log reaches the screen only
// at the very end, with the lines held until then. Arrivals that come in
// meanwhile are held back and announced last.
#include "app/appparts.h"
#include "settings/welcomeprompt.h"
#include "transport/qznodeparameters.h"

namespace velloq {

class QZmessengerClient;
class QZnodeClient;
class VLQmessengerApp;
class appNetworking;

class startupSequence {
public:
    // How the process start ended.
    enum class openResult { running, anotherCopyRuns, cancelled, failed };

    // The node tells nodeClient of names; the messenger tells messengerClient
    // of its store and scans and hands messengerApp the user's mail.
    startupSequence(appParts& parts, appNetworking& networking, QZnodeClient& nodeClient,
                    QZmessengerClient& messengerClient, VLQmessengerApp& messengerApp);

    // The process start: the random source, the single-copy check (another
    // copy is brought to the front and this one is to end), then the
    // type-tag factory, the storage folder and the user settings, the log,
    // the data folder and the identity (asking welcome for the name on the
    // first start), the table of alert windows, the networking settings and
    // the networking module. Arrivals are held back from the check on, until
    // finishOpen().
    openResult open(WelcomePrompt& welcome);
    // The start-up after open(): the node with its cipher and its bundle
    // writer, the server listening, the messenger with its settings, and the
    // scan timer. False when a step failed (the reporter has then asked the
    // program to end).
    bool openNetworking();
    // The networking module's start-up, before the node: the node's
    // parameters from the identity and the networking settings, with the
    // application's log and the writer of arriving bundles, and the
    // firewall told of the port.
    QZnodeParameters QZNinitializeNetworking();
    // Gives the node the cipher of the networking settings as they stand,
    // whenever the network password changes; the start-up gives it the
    // first when it makes the node.
    void keyNodeCipher();
    // The end of the start-up: the window states, the sound table and the
    // main window, the first scan, the sleep watch, the hidden launch (only
    // when the login item started the program), the preferences window with
    // the log on screen, and the arrivals held back announced.
    bool openWindows(appWindows& windowMaker, bool startedByLoginItem);
    // Arrivals are no longer held back, and those held back are announced.
    void finishOpen();

private:
    appParts& parts;
    appNetworking& networking;
    QZnodeClient& nodeClient;
    QZmessengerClient& messengerClient;
    VLQmessengerApp& messengerApp;
};

} // namespace velloq
