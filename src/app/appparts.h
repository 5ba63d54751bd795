#pragma once
// The long-lived parts of the running program, which the application object
// owns and the start-up fills in: each is empty until its step of the
// start-up has made it, and they end in the reverse order. The pieces that
// act for the application (the running node's owner, the windows' services,
// the start-up, the menu commands and the quit road) are handed these and
// reach the ones they need; tests look at them and put their own in place.
// The node, its server object and its messenger are the running node's:
// what the application changes or asks of them goes through its calls.
#include "app/appwindows.h"
#include "app/arrivalhandling.h"
#include "app/bundleresources.h"
#include "app/commandwindows.h"
#include "app/internalerrorwindow.h"
#include "app/notification.h"
#include "app/scanningdisplay.h"
#include "app/settingsrouting.h"
#include "app/sleephandlertimer.h"
#include "app/soundplatform.h"
#include "app/sounds.h"
#include "discovery/scantimer.h"
#include "foundation/logger.h"
#include "foundation/randomgetter.h"
#include "messenger/storerebuild.h"
#include "node/runningnode.h"
#include "platform/folderitem.h"
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"
#include "settings/vlquseridentity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velloq {

struct appParts {
    // marker puts the mark on the program's icon; nullptr: there is none.
    explicit appParts(std::shared_ptr<dockMarker> marker)
        : notify(std::move(marker))
    {
        arrivals.icon = &notify;
    }
    appParts(const appParts&) = delete;
    appParts& operator=(const appParts&) = delete;

    std::unique_ptr<randomGetter> myRandomGetter;
    std::shared_ptr<OXprefs> prefs;
    std::unique_ptr<logger> theLogger;
    std::shared_ptr<VLQuserIdentity> theIdentity;
    std::shared_ptr<OXnetworking> networking;
    std::shared_ptr<preferences> winStates;
    soundsRef soundList;
    // The running node, which owns the node, its server object and its
    // messenger.
    std::unique_ptr<RunningNode> running;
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

    // Arrivals: the held-back ones, the table of alert windows and what
    // announcing reaches.
    arrivalHandling arrivals;
    // The pending mark on the program's icon and whether it is in the background.
    iconNotifier notify;
    // Settings changes reach the objects that apply them.
    std::shared_ptr<settingsRouter> router = std::make_shared<settingsRouter>();

    // The windows that show whether a scan runs; nullptr until made.
    scanningDisplay* mainWindowScanning = nullptr;
    scanningDisplay* prefsWindowScanning = nullptr;
    // The window maker; nullptr until the start-up makes the windows.
    appWindows* windows = nullptr;
    // The windows the program hands over before the start: what the menu
    // commands open, the internal-error window and, to have the messenger
    // rebuild the message store before it opens it, the window shown meanwhile.
    menuCommandWindows* commandWindows = nullptr;
    internalErrorWindow* internalError = nullptr;
    QZrebuildWindow* rebuildWindow = nullptr;
};

} // namespace velloq
