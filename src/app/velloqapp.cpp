#include "app/velloqapp.h"

#include "app/autosavelocation.h"
#include "app/quitroad.h"
#include "app/storagefolder.h"
#include "foundation/exceptionreporter.h"
#include "foundation/processdeclares.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "platform/dates.h"
#include "platform/dictionary.h"
#include "settings/settingkeys.h"

#include <QGuiApplication>

namespace velloq {
namespace {

// The creator code by which a second copy of the program finds the first.
const char* const creatorCode = "ZTVQ";

template <class Kind> bool isKind(const std::exception& e)
{
    return dynamic_cast<const Kind*>(&e) != nullptr;
}

// The kinds of run-time exception the internal-error window names, in the
// order they are tried; the empty text for any other.
std::string namedKind(const std::exception& e)
{
    static const struct {
        bool (*is)(const std::exception&);
        const char* name;
    } kinds[] = {{isKind<TypeMismatchException>, "TypeMismatchException"},
                 {isKind<NilObjectException>, "NilObjectException"},
                 {isKind<IllegalCastException>, "IllegalCastException"},
                 {isKind<OutOfBoundsException>, "OutOfBoundsException"},
                 {isKind<KeyNotFoundException>, "KeyNotFoundException"},
                 {isKind<RegExException>, "RegExException"}};
    for (const auto& kind : kinds)
        if (kind.is(e))
            return kind.name;
    return {};
}

} // namespace

VelloqApp::VelloqApp(std::shared_ptr<dockMarker> marker)
    : notify(std::move(marker))
{
    arrivals.icon = &notify;
    router->startBonjourAfterScan = [this] { startBonjourAfterScan = true; };
    router->renewCipher = [this] { keyNodeCipher(); };
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::applicationStateChanged, &stateWatch_, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive)
                Event_Activate();
            else
                Event_Deactivate();
        });
}

VelloqApp::~VelloqApp()
{
    // The preferences window goes before the parts that still log while they end.
    if (theLogger)
        theLogger->myEditField = nullptr;
    prefsWindowScanning = nullptr;
    mainWindowScanning = nullptr;
}

VelloqApp* VelloqApp::instance()
{
    return dynamic_cast<VelloqApp*>(App());
}

VelloqApp::openResult VelloqApp::open(WelcomePrompt& welcome)
{
    openResult result = openResult::failed;
    betaStuff::reporting("app.open", [&] {
        myRandomGetter = std::make_unique<randomGetter>();
        if (ProcessDeclares::macProcessSameCreatorRunning(creatorCode)) {
            result = openResult::anotherCopyRuns;
            return;
        }
        arrivals.inAppOpen = true;

        folderStorage = storageFolder::getFolderStorage();
        if (!folderStorage)
            return;
        prefs = std::make_shared<OXprefs>(std::make_shared<FolderItem>(*folderStorage));
        arrivals.prefs = prefs.get();
        router->prefs = prefs.get();

        // The log shows and writes nothing until the log field is attached.
        theLogger = std::make_unique<logger>();
        arrivals.log = theLogger.get();
        theLogger->logLevel = prefs->get(settingKey::logLevel).integerValue();
        folderData = storageFolder::getFolderData();
        if (!folderData)
            return;
        theLogger->file = folderData->child("log");
        arrivals.dataFolder = *folderData;
        if (theLogger->logLevel > 0) {
            // Laid out as every other line of the log, so that it reads in
            // the same columns.
            startLine = logText::line(dates::now(), "", "Velloq! starting up") + "\r";
        }

        theIdentity = std::make_shared<VLQuserIdentity>(std::make_shared<FolderItem>(*folderData), welcome);
        if (theIdentity->userCancel) {
            result = openResult::cancelled;
            return;
        }
        theIdentity->registerPrefClient(router, VLQuserIdentity::table(), settingListener::router);

        arrivals.alerts = std::make_shared<aHash>();
        networking = std::make_shared<OXnetworking>(std::make_shared<FolderItem>(*folderData));
        result = openResult::running;
    });
    return result;
}

void VelloqApp::finishOpen()
{
    arrivals.inAppOpen = false;
    arrivals.announceHeldBack();
}

bool VelloqApp::Event_UnhandledException(const std::exception& e)
{
    const std::string name = namedKind(e);
    if (name.empty() || quitting())
        return false;
    if (internalError)
        internalError->init(name);
    return true;
}

void VelloqApp::Event_Activate()
{
    doActivate();
}

void VelloqApp::Event_Deactivate()
{
    notify.deactivate();
}

void VelloqApp::doActivate()
{
    notify.doActivate();
}

void VelloqApp::showDeliveryFailed(const std::string& to, const std::string& sentDate, bool items)
{
    if (windows)
        windows->showDeliveryFailed(to, sentDate, items);
}

void VelloqApp::QZnodeClientOwnNameChanged(const std::string& newName)
{
    if (!theIdentity)
        return;
    aHash changes;
    changes.set(settingKey::name, newName);
    theIdentity->applyChangesNoCallback(changes);
}

void VelloqApp::QZnodeClientNameInUse(const std::string& address)
{
    if (windows && theNode && nameInUseAt.insert(address).second)
        windows->showNameInUse(theNode->myname(), address);
}

void VelloqApp::makeFolderAutoSaveLocation(const FTreceivingActionRef& action)
{
    if (prefs)
        autoSaveLocation::makeFolderAutoSaveLocation(*prefs, action);
}

bool VelloqApp::validateName(const std::string& name, bool showAlert)
{
    return router->validateName(name, showAlert);
}

void VelloqApp::scanNetworkUnlessRunning()
{
    if (messenger && !messenger->engine().scans().running())
        messenger->engine().scans().start();
}

void VelloqApp::announceDeletions(const listRef& names)
{
    if (messenger)
        messenger->server().sendControlMailToAllDeleteName(names);
}

bool VelloqApp::bonjourAvailable()
{
    return !(server && server->bonjourUnusable());
}

std::string VelloqApp::localIPaddress()
{
    return server ? server->getLocalIPaddress() : std::string();
}

std::string VelloqApp::makeMessageHeader(const messageHeader::headerFields& fields)
{
    return messageHeader::makeMessageHeader(fields, theNode ? theNode->myname() : std::string(),
                                            messenger ? messenger->engine().envelopes().get() : nullptr);
}

void VelloqApp::send(const std::string& kind, const std::string& text, const listRef& destinations,
                     const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher)
{
    if (prefs && prefs->get(settingKey::sendSoundActive).booleanValue() && soundList)
        sendSoundThread::start(prefs, soundList);
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::OXtype, kind);
    if (!messenger) {
        QZstuff::QZNlog(theLog(), 3, "", "nothing is sent before the messenger exists");
        return;
    }
    // The messenger's own ids: unique across runs and never one the
    // store holds, so a send never replaces a stored message.
    messenger->sendAsync(messenger->engine().newMessageID(), text, destinations, progress, attacher, extras, 0);
}

void VelloqApp::QZmessengerClientNewMessage(const QZmessageRef&, const QZenvelopeRef&)
{
}

void VelloqApp::QZmessengerClientFolderChanged(std::int32_t)
{
}

void VelloqApp::QZmessengerClientMessageChanged(const QZenvelopeRef&)
{
}

void VelloqApp::QZmessengerClientMessageAddedToFolder(const QZenvelopeRef&)
{
}

void VelloqApp::QZmessengerClientMessageDeletedFromFolder(const std::string&, std::int32_t)
{
}

bool VelloqApp::QZmessengerClientCancelAutoDelete(const std::vector<std::string>&)
{
    return false;
}

void VelloqApp::QZmessengerClientNetworkScanFinished()
{
    if (startBonjourAfterScan && !quitting()) {
        if (startBonjour)
            startBonjour();
        startBonjourAfterScan = false;
    }
    if (prefsWindowScanning)
        prefsWindowScanning->scanning(false);
    if (mainWindowScanning)
        mainWindowScanning->scanning(false);
}

void VelloqApp::QZmessengerClientNetworkScanStarting()
{
    if (mainWindowScanning)
        mainWindowScanning->scanning(true);
    if (prefsWindowScanning)
        prefsWindowScanning->scanning(true);
}

void VelloqApp::QZmessengerClientChangingMessageStatus(const QZenvelopeRef&, const std::string&)
{
}

} // namespace velloq
