// The start-up of the application object after open(): everything that
// lives for the whole run is made here, in a fixed order. The node comes
// before the server object and the messenger, the application registers for
// a setting only once what the setting touches exists, and the log reaches
// the screen only at the very end, with the lines held until then. Arrivals
// that come in meanwhile are held back and announced last.
#include "app/velloqapp.h"

#include "app/networkcipher.h"
#include "app/qtsoundplatform.h"
#include "app/startupitemsutils.h"
#include "app/storagefolder.h"
#include "foundation/exceptionreporter.h"
#include "foundation/processdeclares.h"
#include "foundation/qzstuff.h"
#include "messenger/attachmentscleanup.h"
#include "messenger/storerebuild.h"
#include "platform/ipv4address.h"
#include "settings/settingkeys.h"
#include "settings/startupitemsstate.h"
#include "transport/qznodeparameters.h"

namespace velloq {
namespace {

// The routed user settings that reach the main window, replayed in this
// order once it exists.
const char* const mainWindowKeys[] = {
    settingKey::sortlast,  settingKey::styleMainWindow, settingKey::onlineColor, settingKey::offlineUsers,
    settingKey::homeColor, settingKey::trans,           settingKey::hideSpeed,   settingKey::File};

} // namespace

void VelloqApp::keyNodeCipher()
{
    if (theNode && networking)
        theNode->setCipher(networkCipher::QZnodeClientMakeCrypter(*networking, theLog()));
}

QZnodeParameters VelloqApp::QZNinitializeNetworking()
{
    QZnodeParameters parameters(theIdentity->get(settingKey::name).textValue(), VELLOQ_VERSION);
    parameters.placeFilesIn(*folderData);
    parameters.useCompression = networking->get(settingKey::useCompression).booleanValue();
    parameters.port = networking->get(settingKey::listenPort).integerValue();
    parameters.realSendToSelf = true;
    parameters.log = theLogger.get();
    // Not among the defaults: a key the user adds to the networking file
    // binds the node to one address of the machine, as a second node on
    // the same machine needs; without it the node uses every address.
    const std::string localAddress =
        networking->defined(settingKey::localAddress) ? networking->get(settingKey::localAddress).textValue() : "";
    if (ipv4::parse(localAddress))
        parameters.localAddress = localAddress;
    else if (!localAddress.empty())
        QZstuff::QZNlog(theLog(), 3, "",
                        "the node listens on every address: \"" + localAddress + "\" is no IPv4 address");
    storageFolder::checkFirewall(parameters.port, storageFolder::firewallSettingsFile());
    return parameters;
}

bool VelloqApp::openNetworking()
{
    bool opened = false;
    betaStuff::reporting("app.open", [&] {
        const QZnodeParameters parameters = QZNinitializeNetworking();
        theNode =
            std::make_unique<QZnode>(parameters, this, networkCipher::QZnodeClientMakeCrypter(*networking, theLog()));
        router->node = theNode.get();
        if (networking->get(settingKey::server).booleanValue())
            theNode->myFlagsSet("s");

        server = std::make_shared<QZserver>(parameters.port, *theNode,
                                            networking->get(settingKey::useUDPscan).booleanValue(),
                                            networking->get(settingKey::useRendezvous).booleanValue());
        server->startListening();
        router->server = &networkingParts;
        startBonjour = [this] {
            if (server)
                server->startBonjour(true);
        };

        messenger = std::make_shared<appMessenger>(*folderData, *theNode, this, rebuildWindow != nullptr, *folderData,
                                                   rebuildWindow);
        if (rebuildWindow)
            QZstuff::QZNlog(theLog(), 3, "",
                            "the message store was rebuilt: what it could not keep is in \""
                                + folderData->child(storeRebuild::rebuiltItemsName).path().string() + "\"");
        messenger->engine().scans().setStarter(&networkingParts);
        messenger->setApplication(this);
        messenger->server().setSettingsFiles(prefs.get(), networking.get());
        messenger->server().setWhenRenamed([this] {
            if (server)
                server->registerBonjour();
        });
        router->messenger = &networkingParts;
        // Instead of deleting the attachments folder whole: the bundles of
        // mail still waiting for its destinations must stay.
        cleanAttachmentsFolder(messenger->engine().store());
        arrivals.removeAbandonedPlacements();
        messenger->server().setDeleteServerMailAfterDelivery(
            networking->get(settingKey::serverAutoDelete).booleanValue());
        messenger->engine().returning().setReturnAfterDelta(10.0);
        networking->registerPrefClient(router, OXnetworking::table(), settingListener::router);
        for (const char* key : {settingKey::routing, settingKey::directToServer, settingKey::maxHops})
            networking->notifyClients(key);

        myScanTimer = scanTimer::make(*networking, [this] { networkingParts.scanNetwork(); });
        for (const settingRow& row : OXnetworking::table())
            if (row.listener == settingListener::scanTimer)
                networking->notifyClients(row.key);

        prefs->registerPrefClient(router, OXprefs::table(), settingListener::router);
        if (theIdentity->firstLaunch)
            prefs->notifyClients(settingKey::startupState);
        opened = true;
    });
    return opened;
}

bool VelloqApp::openWindows(appWindows& windowMaker, bool startedByLoginItem)
{
    bool opened = false;
    betaStuff::reporting("app.open", [&] {
        windows = &windowMaker;
        winStates = std::make_shared<preferences>(std::make_shared<FolderItem>(*folderStorage),
                                                  std::make_shared<aHash>(), "window states", "prefs", "Preferences");

        soundOutput = std::make_unique<QtSoundPlatform>();
        bundle = std::make_unique<bundleResources>(bundleResources::applicationResourcesFolder(), *soundOutput);
        mySoundMoviePlayer = std::make_shared<QtMoviePlayer>();
        soundList = sounds::create(mySoundMoviePlayer, folderData->child("Sounds"), *prefs,
                                   sounds::sources{*soundOutput, *bundle, std::nullopt});
        arrivals.soundList = soundList.get();
        arrivals.windows = windowMaker.arrivals();

        theMainWin = windowMaker.makeMainWindow();
        mainWindowScanning = theMainWin->scanReports();
        router->mainWindow = theMainWin.get();
        messenger->setMainWindow(theMainWin.get());
        if (theIdentity->firstLaunch)
            theMainWin->show();
        for (const char* key : mainWindowKeys)
            prefs->notifyClients(key);

        startBonjourAfterScan = true;
        myScanStarter = std::make_unique<scanStarter>([this] { networkingParts.scanNetwork(); });
        sleeper = SleepHandlerTimer::create(networkingParts, theLog());
        arrivals.inAppOpen = false;

        // Hidden only when the login item started this run, not whenever the
        // machine has just started.
        const auto state = prefs->get(settingKey::startupState).objectAs<startupItemsState>();
        if (!state)
            throw IllegalCastException("the stored start-up state is not one");
        if (startupItemsUtils::hideAtLaunch(*state, startedByLoginItem)) {
            notify.inBackground = true;
            ProcessDeclares::ProcessShowHideApp(false);
        }

        thePrefsWin = windowMaker.makePreferencesWindow(*theLogger->file);
        prefsWindowScanning = thePrefsWin->scanReports();
        // The start line first, then what the start-up logged so far.
        if (!startLine.empty())
            thePrefsWin->logField().appendText(startLine);
        // An installation without its resources shows no pictures and plays
        // none of the built-in sounds: the log says where they were looked for.
        if (bundle->folder())
            QZstuff::QZNlog(theLog(), 5, "", "pictures and built-in sounds from " + bundle->folder()->absolutePath());
        else
            QZstuff::QZNlog(theLog(), 3, "",
                            "no pictures and built-in sounds: no folder "
                                + bundleResources::applicationResourcesPath().absolutePath());
        theLogger->attach(thePrefsWin->logField());

        arrivals.announceHeldBack();
        // What earlier runs could not place is the person's still.
        arrivals.offerKeptItems();
        opened = true;
    });
    return opened;
}

} // namespace velloq
