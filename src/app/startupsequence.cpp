#include "app/startupsequence.h"

#include "app/qtsoundplatform.h"
#include "app/startupitemsutils.h"
#include "app/storagefolder.h"
#include "foundation/exceptionreporter.h"
#include "foundation/fileutilities.h"
#include "foundation/processdeclares.h"
#include "foundation/qzstuff.h"
#include "platform/ipv4address.h"
#include "settings/settingkeys.h"
#include "settings/startupitemsstate.h"

namespace velloq {
namespace {

// The routed user settings that reach the main window, replayed in this
// order once it exists.
const char* const mainWindowKeys[] = {
    settingKey::sortlast,  settingKey::styleMainWindow, settingKey::onlineColor, settingKey::offlineUsers,
    settingKey::homeColor, settingKey::trans,           settingKey::hideSpeed,   settingKey::File};

// The creator code by which a second copy of the program finds the first.
const char* const creatorCode = "ZTVQ";

} // namespace

startupSequence::startupSequence(appParts& appParts, NodeOwner& owner)
    : parts(appParts)
    , nodeOwner(owner)
{
}

startupSequence::openResult startupSequence::open(WelcomePrompt& welcome)
{
    openResult result = openResult::failed;
    betaStuff::reporting("app.open", [&] {
        parts.myRandomGetter = std::make_unique<randomGetter>();
        if (ProcessDeclares::macProcessSameCreatorRunning(creatorCode)) {
            result = openResult::anotherCopyRuns;
            return;
        }
        parts.arrivals.inAppOpen = true;

        parts.folderStorage = storageFolder::getFolderStorage();
        if (!parts.folderStorage)
            return;
        parts.prefs = std::make_shared<OXprefs>(std::make_shared<FolderItem>(*parts.folderStorage));
        parts.arrivals.prefs = parts.prefs.get();
        parts.router->prefs = parts.prefs.get();

        // The log shows and writes nothing until the log field is attached.
        parts.theLogger = std::make_unique<logger>();
        parts.arrivals.log = parts.theLogger.get();
        parts.theLogger->logLevel = parts.prefs->get(settingKey::logLevel).integerValue();
        parts.folderData = storageFolder::getFolderData();
        if (!parts.folderData)
            return;
        parts.theLogger->file = parts.folderData->child("log");
        // A line of the log like every other: held with what the start-up
        // logs until the log field exists, then shown and written to the file
        // with them, so that a run that ends without saving the field keeps
        // it too. Level 1 passes at every level but Off.
        parts.theLogger->log(1, "", "Velloq! starting up");

        parts.theIdentity = std::make_shared<VLQuserIdentity>(std::make_shared<FolderItem>(*parts.folderData), welcome);
        if (parts.theIdentity->userCancel) {
            result = openResult::cancelled;
            return;
        }
        parts.theIdentity->registerPrefClient(parts.router, VLQuserIdentity::table(), settingListener::router);

        parts.arrivals.alerts = std::make_shared<aHash>();
        parts.networking = std::make_shared<OXnetworking>(std::make_shared<FolderItem>(*parts.folderData));
        result = openResult::running;
    });
    return result;
}

void startupSequence::finishOpen()
{
    parts.arrivals.inAppOpen = false;
    parts.arrivals.announceHeldBack();
}

void startupSequence::scanNetwork()
{
    if (parts.running)
        parts.running->changes().scanNetwork();
}

NodeSettings startupSequence::QZNinitializeNetworking()
{
    OXnetworking& settings = *parts.networking;
    NodeSettings node;
    node.name = parts.theIdentity->get(settingKey::name).textValue();
    node.version = VELLOQ_VERSION;
    node.dataFolder = *parts.folderData;
    node.port = settings.get(settingKey::listenPort).integerValue();
    // Not among the defaults: a key the user adds to the networking file
    // binds the node to one address of the machine, as a second node on
    // the same machine needs; without it the node uses every address.
    const std::string localAddress =
        settings.defined(settingKey::localAddress) ? settings.get(settingKey::localAddress).textValue() : "";
    if (ipv4::parse(localAddress))
        node.address = localAddress;
    else if (!localAddress.empty())
        QZstuff::QZNlog(parts.theLogger.get(), 3, "",
                        "the node listens on every address: \"" + localAddress + "\" is no IPv4 address");
    node.useEncryption = settings.get(settingKey::useEncryption).booleanValue();
    node.password = settings.get(settingKey::netPass).textValue();
    node.compress = settings.get(settingKey::useCompression).booleanValue();
    node.server = settings.get(settingKey::server).booleanValue();
    node.udp = settings.get(settingKey::useUDPscan).booleanValue();
    node.bonjour = settings.get(settingKey::useRendezvous).booleanValue();
    node.messenger = NodeSettings::Messenger::user;
    node.routing = settings.get(settingKey::routing).textValue();
    node.directToServer = settings.get(settingKey::directToServer).booleanValue();
    node.maxHops = settings.get(settingKey::maxHops).integerValue();
    node.serverAutoDelete = settings.get(settingKey::serverAutoDelete).booleanValue();
    node.returnAfter = 10.0;
    // The arrivals live in the parts: the running node reaches them, not
    // the start-up.
    node.autoSaveFolder = [&arrivals = parts.arrivals](const std::string& kind) {
        return arrivals.getAutoSavePath(kind);
    };
    node.log = parts.theLogger.get();
    node.scanSettings = &settings;
    node.pushUserSettings = parts.prefs.get();
    node.pushNetworking = &settings;
    node.rebuildWindow = parts.rebuildWindow;
    storageFolder::checkFirewall(node.port, storageFolder::firewallSettingsFile());
    return node;
}

bool startupSequence::openNetworking()
{
    bool opened = false;
    betaStuff::reporting("app.open", [&] {
        parts.running = std::make_unique<RunningNode>(QZNinitializeNetworking(), nodeOwner);
        parts.router->people = &parts.running->people();
        parts.running->startListening();
        parts.router->node = &parts.running->changes();
        parts.networking->registerPrefClient(parts.router, OXnetworking::table(), settingListener::router);

        parts.myScanTimer = scanTimer::make(*parts.networking, [this] { scanNetwork(); });
        for (const settingRow& row : OXnetworking::table())
            if (row.listener == settingListener::scanTimer)
                parts.networking->notifyClients(row.key);

        parts.prefs->registerPrefClient(parts.router, OXprefs::table(), settingListener::router);
        // At every start, not only the first: an entry an earlier version
        // wrote is written anew.
        startupItemsUtils::startupItemsUtilsApplyAtStart(
            fileUtilities::fileUtilsGetApplicationFile(),
            parts.prefs->get(settingKey::startupState).objectAs<startupItemsState>());
        opened = true;
    });
    return opened;
}

bool startupSequence::openWindows(appWindows& windowMaker, bool startedByLoginItem)
{
    bool opened = false;
    betaStuff::reporting("app.open", [&] {
        parts.windows = &windowMaker;
        parts.winStates =
            std::make_shared<preferences>(std::make_shared<FolderItem>(*parts.folderStorage), std::make_shared<aHash>(),
                                          "window states", "prefs", "Preferences");

        parts.soundOutput = std::make_unique<QtSoundPlatform>();
        parts.bundle =
            std::make_unique<bundleResources>(bundleResources::applicationResourcesFolder(), *parts.soundOutput);
        parts.mySoundMoviePlayer = std::make_shared<QtMoviePlayer>();
        parts.soundList = sounds::create(parts.mySoundMoviePlayer, parts.folderData->child("Sounds"), *parts.prefs,
                                         sounds::sources{*parts.soundOutput, *parts.bundle, std::nullopt});
        parts.arrivals.soundList = parts.soundList.get();
        parts.arrivals.windows = windowMaker.arrivals();

        parts.theMainWin = windowMaker.makeMainWindow();
        parts.mainWindowScanning = parts.theMainWin->scanReports();
        parts.router->mainWindow = parts.theMainWin.get();
        if (parts.theIdentity->firstLaunch)
            parts.theMainWin->show();
        for (const char* key : mainWindowKeys)
            parts.prefs->notifyClients(key);

        parts.running->startBonjourAfterScan();
        parts.myScanStarter = std::make_unique<scanStarter>([this] { scanNetwork(); });
        parts.sleeper = SleepHandlerTimer::create(parts.running->changes(), parts.theLogger.get());
        parts.arrivals.inAppOpen = false;

        // Hidden only when the login item started this run, not whenever the
        // machine has just started.
        const auto state = parts.prefs->get(settingKey::startupState).objectAs<startupItemsState>();
        if (!state)
            throw IllegalCastException("the stored start-up state is not one");
        if (startupItemsUtils::hideAtLaunch(*state, startedByLoginItem)) {
            parts.notify.inBackground = true;
            ProcessDeclares::ProcessShowHideApp(false);
        }

        parts.thePrefsWin = windowMaker.makePreferencesWindow(*parts.theLogger->file);
        parts.prefsWindowScanning = parts.thePrefsWin->scanReports();
        // An installation without its resources shows no pictures and plays
        // none of the built-in sounds: the log says where they were looked for.
        if (parts.bundle->folder())
            QZstuff::QZNlog(parts.theLogger.get(), 5, "",
                            "pictures and built-in sounds from " + parts.bundle->folder()->absolutePath());
        else
            QZstuff::QZNlog(parts.theLogger.get(), 3, "",
                            "no pictures and built-in sounds: no folder "
                                + bundleResources::applicationResourcesPath().absolutePath());
        // The start line first, then what the start-up logged so far.
        parts.theLogger->attach(parts.thePrefsWin->logField());

        parts.arrivals.announceHeldBack();
        // What earlier runs could not place is the person's still.
        parts.running->offerKeptItems();
        opened = true;
    });
    return opened;
}

} // namespace velloq
