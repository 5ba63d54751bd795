#include "app/startupsequence.h"

#include "app/appnetworking.h"
#include "app/networkcipher.h"
#include "app/qtsoundplatform.h"
#include "app/startupitemsutils.h"
#include "app/storagefolder.h"
#include "foundation/exceptionreporter.h"
#include "foundation/processdeclares.h"
#include "foundation/qzstuff.h"
#include "messenger/attachmentscleanup.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/storerebuild.h"
#include "platform/dates.h"
#include "platform/ipv4address.h"
#include "settings/settingkeys.h"
#include "settings/startupitemsstate.h"
#include "transport/qznodeclient.h"
#include "transport/qznodeparameters.h"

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

startupSequence::startupSequence(appParts& appParts, appNetworking& appNetworking, QZnodeClient& client,
                                 QZmessengerClient& storeClient, VLQmessengerApp& userMail)
    : parts(appParts)
    , networking(appNetworking)
    , nodeClient(client)
    , messengerClient(storeClient)
    , messengerApp(userMail)
{
    parts.router->startBonjourAfterScan = [this] { parts.startBonjourAfterScan = true; };
    parts.router->renewCipher = [this] { keyNodeCipher(); };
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
        parts.arrivals.dataFolder = *parts.folderData;
        if (parts.theLogger->logLevel > 0) {
            // Laid out as every other line of the log, so that it reads in
            // the same columns.
            parts.startLine = logText::line(dates::now(), "", "Velloq! starting up") + "\r";
        }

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

void startupSequence::keyNodeCipher()
{
    if (!parts.theNode || !parts.networking)
        return;
    QZnodeCipher cipher = networkCipher::QZnodeClientMakeCrypter(*parts.networking, parts.theLogger.get());
    if (parts.server)
        parts.server->takeNetworkPassword(std::move(cipher));
    else
        parts.theNode->setCipher(std::move(cipher));
}

QZnodeParameters startupSequence::QZNinitializeNetworking()
{
    QZnodeParameters parameters(parts.theIdentity->get(settingKey::name).textValue(), VELLOQ_VERSION);
    parameters.placeFilesIn(*parts.folderData);
    parameters.useCompression = parts.networking->get(settingKey::useCompression).booleanValue();
    parameters.port = parts.networking->get(settingKey::listenPort).integerValue();
    parameters.realSendToSelf = true;
    parameters.log = parts.theLogger.get();
    // Not among the defaults: a key the user adds to the networking file
    // binds the node to one address of the machine, as a second node on
    // the same machine needs; without it the node uses every address.
    const std::string localAddress = parts.networking->defined(settingKey::localAddress)
                                         ? parts.networking->get(settingKey::localAddress).textValue()
                                         : "";
    if (ipv4::parse(localAddress))
        parameters.localAddress = localAddress;
    else if (!localAddress.empty())
        QZstuff::QZNlog(parts.theLogger.get(), 3, "",
                        "the node listens on every address: \"" + localAddress + "\" is no IPv4 address");
    // A node that is no server relays nothing: a bundle that a peer sends it
    // goes to its user (a plan through it is refused, a message taken twice
    // dropped), so its items are placed as they arrive.
    // The node lives in the parts: the maker reaches them, not the start-up.
    parameters.bundlePlacing = [&parts = parts](const QZmessageRef& msg, std::uint64_t length) -> QZbundlePlacerRef {
        if (!parts.messenger || parts.messenger->server().amServer())
            return nullptr;
        return parts.arrivals.placeArrivingBundle(msg, length);
    };
    storageFolder::checkFirewall(parameters.port, storageFolder::firewallSettingsFile());
    return parameters;
}

bool startupSequence::openNetworking()
{
    bool opened = false;
    betaStuff::reporting("app.open", [&] {
        const QZnodeParameters parameters = QZNinitializeNetworking();
        parts.theNode = std::make_unique<QZnode>(
            parameters, &nodeClient, networkCipher::QZnodeClientMakeCrypter(*parts.networking, parts.theLogger.get()));
        parts.router->node = parts.theNode.get();
        if (parts.networking->get(settingKey::server).booleanValue())
            parts.theNode->myFlagsSet("s");

        parts.server = std::make_shared<QZserver>(parameters.port, *parts.theNode,
                                                  parts.networking->get(settingKey::useUDPscan).booleanValue(),
                                                  parts.networking->get(settingKey::useRendezvous).booleanValue());
        parts.server->startListening();
        parts.router->server = &networking;
        parts.startBonjour = [this] {
            if (parts.server)
                parts.server->startBonjour(true);
        };

        parts.messenger =
            std::make_shared<appMessenger>(*parts.folderData, *parts.theNode, &messengerClient,
                                           parts.rebuildWindow != nullptr, *parts.folderData, parts.rebuildWindow);
        if (parts.rebuildWindow)
            QZstuff::QZNlog(parts.theLogger.get(), 3, "",
                            "the message store was rebuilt: what it could not keep is in \""
                                + parts.folderData->child(storeRebuild::rebuiltItemsName).path().string() + "\"");
        parts.messenger->engine().scans().setStarter(&networking);
        parts.messenger->setApplication(&messengerApp);
        parts.messenger->server().setSettingsFiles(parts.prefs.get(), parts.networking.get());
        parts.messenger->server().setWhenRenamed([this] {
            if (parts.server)
                parts.server->registerBonjour();
        });
        parts.router->messenger = &networking;
        // Instead of deleting the attachments folder whole: the bundles of
        // mail still waiting for its destinations must stay.
        cleanAttachmentsFolder(parts.messenger->engine().store());
        parts.arrivals.removeAbandonedPlacements();
        parts.messenger->server().setDeleteServerMailAfterDelivery(
            parts.networking->get(settingKey::serverAutoDelete).booleanValue());
        parts.messenger->engine().returning().setReturnAfterDelta(10.0);
        parts.networking->registerPrefClient(parts.router, OXnetworking::table(), settingListener::router);
        for (const char* key : {settingKey::routing, settingKey::directToServer, settingKey::maxHops})
            parts.networking->notifyClients(key);

        parts.myScanTimer = scanTimer::make(*parts.networking, [this] { networking.scanNetwork(); });
        for (const settingRow& row : OXnetworking::table())
            if (row.listener == settingListener::scanTimer)
                parts.networking->notifyClients(row.key);

        parts.prefs->registerPrefClient(parts.router, OXprefs::table(), settingListener::router);
        if (parts.theIdentity->firstLaunch)
            parts.prefs->notifyClients(settingKey::startupState);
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
        parts.messenger->setMainWindow(parts.theMainWin.get());
        if (parts.theIdentity->firstLaunch)
            parts.theMainWin->show();
        for (const char* key : mainWindowKeys)
            parts.prefs->notifyClients(key);

        parts.startBonjourAfterScan = true;
        parts.myScanStarter = std::make_unique<scanStarter>([this] { networking.scanNetwork(); });
        parts.sleeper = SleepHandlerTimer::create(networking, parts.theLogger.get());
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
        // The start line first, then what the start-up logged so far.
        if (!parts.startLine.empty())
            parts.thePrefsWin->logField().appendText(parts.startLine);
        // An installation without its resources shows no pictures and plays
        // none of the built-in sounds: the log says where they were looked for.
        if (parts.bundle->folder())
            QZstuff::QZNlog(parts.theLogger.get(), 5, "",
                            "pictures and built-in sounds from " + parts.bundle->folder()->absolutePath());
        else
            QZstuff::QZNlog(parts.theLogger.get(), 3, "",
                            "no pictures and built-in sounds: no folder "
                                + bundleResources::applicationResourcesPath().absolutePath());
        parts.theLogger->attach(parts.thePrefsWin->logField());

        parts.arrivals.announceHeldBack();
        // What earlier runs could not place is the person's still.
        parts.arrivals.offerKeptItems();
        opened = true;
    });
    return opened;
}

} // namespace velloq
