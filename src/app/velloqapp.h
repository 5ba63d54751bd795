#pragma once
// The application object: the one object of the running program. It owns
// every long-lived part (settings, log, node, server, messenger, sounds,
// windows) and keeps them to itself: each window reaches the part it needs
// through its interface in windowservices.h. The program makes it before the
// event loop starts; open() then takes the process from the single-copy
// check through the folders and settings files, and the objects made later
// in the start-up fill in the remaining parts.
//
// It is the messenger's client: whatever messenger the start-up makes
// reaches it through QZmessengerClient, and hands it every message for this
// node through handleMessageArrival. It gives the node its cipher
// (networkcipher.h), hears from it of names in use and of renames, and
// every send of the user leaves through send.
#include "app/appmessenger.h"
#include "app/appnetworking.h"
#include "app/appwindows.h"
#include "app/arrivalhandling.h"
#include "app/bundleresources.h"
#include "app/commandwindows.h"
#include "app/desktopapplication.h"
#include "app/internalerrorwindow.h"
#include "app/menucommands.h"
#include "app/messageheader.h"
#include "app/notification.h"
#include "app/scanningdisplay.h"
#include "app/settingsrouting.h"
#include "app/sleephandlertimer.h"
#include "app/soundplatform.h"
#include "app/sounds.h"
#include "app/windowservices.h"
#include "discovery/qzserver.h"
#include "discovery/scantimer.h"
#include "foundation/logger.h"
#include "foundation/randomgetter.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/vlqmessengerapp.h"
#include "platform/exceptions.h"
#include "platform/folderitem.h"
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"
#include "settings/receivingaction.h"
#include "settings/vlquseridentity.h"
#include "settings/welcomeprompt.h"
#include "transport/qznode.h"
#include "transport/qznodeclient.h"

#include <QObject>

QT_FORWARD_DECLARE_CLASS(QUrl)

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace velloq {

class QZattachmentsSource;
class quitTimer;
namespace testing {
class AppWithParts;
}

class VelloqApp : public DesktopApplication,
                  public QZmessengerClient,
                  public QZnodeClient,
                  public VLQmessengerApp,
                  public windowServices {
public:
    // How the process start ended.
    enum class openResult { running, anotherCopyRuns, cancelled, failed };

    // marker puts the mark on the program's icon; nullptr: there is none.
    explicit VelloqApp(std::shared_ptr<dockMarker> marker);
    ~VelloqApp() override;
    VelloqApp(const VelloqApp&) = delete;
    VelloqApp& operator=(const VelloqApp&) = delete;

    // The installed application object as this class; nullptr when the
    // installed one is of another class or there is none.
    static VelloqApp* instance();

    // The process start: the random source, the single-copy check (another
    // copy is brought to the front and this one is to end), then the
    // type-tag factory, the storage folder and the user settings, the log,
    // the data folder and the identity (asking welcome for the name on the
    // first start), the table of alert windows, the networking settings and
    // the networking module. Arrivals are held back from the check on, until
    // finishOpen().
    openResult open(WelcomePrompt& welcome);
    // The start-up after open(): the node with its cipher, the server
    // listening, the messenger with its settings, and the scan timer. False
    // when a step failed (the reporter has then asked the program to end).
    bool openNetworking();
    // The networking module's start-up, before the node: the node's
    // parameters from the identity and the networking settings, with the
    // application's log, and the firewall told of the port.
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

    // The quit road (quitroad.cpp). quitRequest: true when the program is
    // not to quit now (the user cancelled or hid it, or the wait for the
    // goodbyes runs and ends the program itself); false when the final
    // clean-up has run and the caller is to quit at once.
    bool quitRequest() override;
    // A quit nobody can be asked about (the system ends the program): the
    // road without its questions, ending with exit status 0.
    void quitFromSignal();
    void sendGoodBye();
    void quitFinalCleanup();

    // An exception nothing else caught: the six run-time kinds the program
    // names open the internal-error window while the program is not
    // quitting, and count as handled (true); anything else is not taken.
    bool Event_UnhandledException(const std::exception& e);

    // The program came to the front, or went to the background.
    void Event_Activate();
    void Event_Deactivate();
    void doActivate();

    // The parts as the windows reach them (windowservices.h); each is
    // nullptr until the start-up makes it.
    logger* theLog() override { return theLogger.get(); }
    // The identity settings, whose settingKey::name is the user's name on the network.
    VLQuserIdentity* identity() override { return theIdentity.get(); }
    std::shared_ptr<preferences> userSettings() override { return prefs; }
    std::shared_ptr<preferences> windowStates() override { return winStates; }
    OXnetworking* networkingSettings() override { return networking.get(); }
    sounds* soundTable() override { return soundList.get(); }
    bundleResources* pictures() override { return bundle.get(); }
    QZnode* node() override { return theNode.get(); }
    std::shared_ptr<aHash> alertWindows() override { return arrivals.alerts; }
    iconNotifier& iconMark() override { return notify; }
    void releaseNotification() override { notify.release(); }
    bool validateName(const std::string& name, bool showAlert) override;
    void scanNetwork() override { networkingParts.scanNetwork(); }
    void scanNetworkUnlessRunning() override;
    void announceDeletions(const listRef& names) override;
    bool bonjourAvailable() override;
    std::string localIPaddress() override;

    // Arrivals (arrivalhandling.h).
    void handleMessageArrival(const QZmessageRef& msg) override { arrivals.handleMessageArrival(msg); }
    QZbundlePlacerRef placeArrivingBundle(const QZmessageRef& msg, std::uint64_t length) override
    {
        return arrivals.placeArrivingBundle(msg, length);
    }
    std::string arrivalShortage(const QZmessageRef& msg) override { return arrivals.arrivalShortage(msg); }
    // The messenger's notice that mail came back undelivered.
    void showDeliveryFailed(const std::string& to, const std::string& sentDate, bool items) override;
    void notifyMessageArrival(const QZmessageRef& msg, const listRef& items, const std::string& itemsText)
    {
        arrivals.notifyMessageArrival(msg, items, itemsText);
    }
    std::string getAutoSavePath(const std::string& kind) { return arrivals.getAutoSavePath(kind); }
    bool noAlerts() { return arrivals.noAlerts(); }
    void makeFolderAutoSaveLocation(const FTreceivingActionRef& action);
    // The header of a message, with this node's name and the messenger's envelopes.
    std::string makeMessageHeader(const messageHeader::headerFields& fields) override;

    // Sends the user's message of kind to the names: plays the send sound
    // when the user wants one and hands the message to the messenger, which
    // sends it in the background. Returns at once.
    void send(const std::string& kind, const std::string& text, const listRef& destinations,
              const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher) override;

    // Tells the user once per address that runs under the same name.
    void QZnodeClientNameInUse(const std::string& address) override;
    // A peer's rename moved this node to newName: the identity keeps it.
    void QZnodeClientOwnNameChanged(const std::string& newName) override;

    // The messenger's client: only the scan notices act; arrivals come
    // through handleMessageArrival, and automatic deletions always go ahead.
    void QZmessengerClientNewMessage(const QZmessageRef& msg, const QZenvelopeRef& envelope) override;
    void QZmessengerClientFolderChanged(std::int32_t folderID) override;
    void QZmessengerClientMessageChanged(const QZenvelopeRef& envelope) override;
    void QZmessengerClientMessageAddedToFolder(const QZenvelopeRef& envelope) override;
    void QZmessengerClientMessageDeletedFromFolder(const std::string& messageID, std::int32_t folderID) override;
    bool QZmessengerClientCancelAutoDelete(const std::vector<std::string>& ids) override;
    void QZmessengerClientNetworkScanFinished() override;
    void QZmessengerClientNetworkScanStarting() override;
    void QZmessengerClientChangingMessageStatus(const QZenvelopeRef& envelope, const std::string& newStatus) override;
    bool QZmessengerClientQuitting() const override { return quitting(); }

    // The menu commands (velloqappcommands.cpp). The handlers registered
    // with the menu bar and the main window's menu button call them.
    void addMenuHandlers(menuCommands& commands);
    virtual void menuEditPrefs();
    virtual void menuOpenAutoSaveFolder();
    virtual void menuScanNetwork();
    virtual void menuBringToFront();
    virtual void menuHelpLocal();
    virtual void menuZTRwebsite();
    void menuEmailZTR() override;
    virtual void menuDownloadPDF();
    virtual void menuTechSupport();
    virtual void menuHelpNewVersion();
    virtual void menuAppleAbout();
    // The Quit command, the quit road's entry from the menu bar: true keeps
    // the application running, false lets it quit.
    virtual bool menuFileQuit();
    // Enables "Bring All Windows to Front" when there is something to bring forward.
    void Event_EnableMenuItems(menuItemStates& items);
    bool noWindowsExceptMain() override;
    // The re-open event ("aevt", "rapp") slides the main window out; every
    // event is left to the desktop as well (false).
    bool Event_HandleAppleEvent(const std::string& eventClass, const std::string& eventID);
    // Opening the running program again is this desktop's re-open event.
    void reopened() override;
    // The manual, share/doc/velloq/manual.html beside the program's folder
    // (bin/), as installed and in the build tree; none when missing.
    static std::optional<FolderItem> manualFile(const FolderItem& programFolder);
    // Opens the address with the desktop's handler for it; failed runs, on
    // the event loop, when the desktop has none (no web browser is set, no
    // xdg-open).
    virtual void openURL(const QUrl& url, std::function<void()> failed);

    // The windows the application reaches besides those the start-up makes,
    // handed over by the program before open(): what the menu commands
    // open; the internal-error window; and, to have the messenger rebuild
    // the message store before it opens it, the window shown meanwhile.
    void setCommandWindows(menuCommandWindows* menuWindows) { commandWindows = menuWindows; }
    void setInternalErrorWindow(internalErrorWindow* window) { internalError = window; }
    void setRebuildWindow(QZrebuildWindow* window) { rebuildWindow = window; }

private:
    // The server object and the messenger, as the adapter reaches them.
    friend class appNetworking;
    // A test's view of the parts, which looks at them and puts its own in place.
    friend class testing::AppWithParts;

    // The long-lived parts; each is empty until the start-up makes it, and
    // they end in the reverse order.
    std::unique_ptr<randomGetter> myRandomGetter;
    std::shared_ptr<OXprefs> prefs;
    std::unique_ptr<logger> theLogger;
    std::shared_ptr<VLQuserIdentity> theIdentity;
    std::shared_ptr<OXnetworking> networking;
    std::shared_ptr<preferences> winStates;
    soundsRef soundList;
    std::unique_ptr<QZnode> theNode;
    std::shared_ptr<QZserver> server;
    appMessengerRef messenger;
    std::shared_ptr<scanTimer> myScanTimer;
    std::unique_ptr<scanStarter> myScanStarter;
    SleepHandlerTimerRef sleeper;
    // The sound output, the program's built-in sounds and the movie player
    // that the sound table plays through.
    std::unique_ptr<soundPlatform> soundOutput;
    std::unique_ptr<bundleResources> bundle;
    std::shared_ptr<moviePlayer> mySoundMoviePlayer;
    std::unique_ptr<mainWindow> theMainWin;
    std::unique_ptr<preferencesWindow> thePrefsWin;
    // The storage and data folders, once found.
    std::optional<FolderItem> folderStorage;
    std::optional<FolderItem> folderData;
    // The start line of the log, for the log field once it exists; empty
    // when the log level is 0.
    std::string startLine;

    // Arrivals: the held-back ones, the table of alert windows and what
    // announcing reaches.
    arrivalHandling arrivals;
    // The pending mark on the program's icon and whether it is in the background.
    iconNotifier notify;
    // Settings changes reach the objects that apply them.
    std::shared_ptr<settingsRouter> router = std::make_shared<settingsRouter>();
    // The server object and the messenger as the routing, the sleep watch
    // and the network scans reach them.
    appNetworking networkingParts{*this};

    // The windows that show whether a scan runs; nullptr until made.
    scanningDisplay* mainWindowScanning = nullptr;
    scanningDisplay* prefsWindowScanning = nullptr;
    // Starts Bonjour once the server object exists (it checks the setting).
    std::function<void()> startBonjour;
    // Bonjour is to start when the next network scan finishes.
    bool startBonjourAfterScan = false;

    // Quitting from the setting of the quit flag on: the attachments
    // clean-up, the scan aborted, the goodbyes; true while the wait for
    // them runs.
    bool quitAfterConfirming();

    // The window maker; nullptr until openWindows.
    appWindows* windows = nullptr;
    menuCommandWindows* commandWindows = nullptr;
    internalErrorWindow* internalError = nullptr;
    QZrebuildWindow* rebuildWindow = nullptr;
    // The addresses under this node's name that the user was told of.
    std::set<std::string> nameInUseAt;
    // Waits for the goodbyes and running sends; nullptr when no wait runs.
    std::unique_ptr<quitTimer> myQuitTimer;
    // Watches the application's state for Event_Activate and Event_Deactivate.
    QObject stateWatch_;
};

} // namespace velloq
