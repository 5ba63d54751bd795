/*
 * Passes the messenger's notices on to the windows and scan displays that the parts record holds
 * at that moment, and does nothing for the store's notices. The start of a scan turns both
 * displays on, and its end turns them off, after first starting Bonjour if that was waiting for
 * the scan.
 */
#include "app/appmessengerclient.h"

#include "foundation/application.h"

namespace velloq {

appMessengerClient::appMessengerClient(appParts& appParts, const Application& application)
    : parts(appParts)
    , app(application)
{
}

void appMessengerClient::showDeliveryFailed(const std::string& to, const std::string& sentDate, bool items)
{
    if (parts.windows)
        parts.windows->showDeliveryFailed(to, sentDate, items);
}

void appMessengerClient::QZmessengerClientNewMessage(const QZmessageRef&, const QZenvelopeRef&)
{
}

void appMessengerClient::QZmessengerClientFolderChanged(std::int32_t)
{
}

void appMessengerClient::QZmessengerClientMessageChanged(const QZenvelopeRef&)
{
}

void appMessengerClient::QZmessengerClientMessageAddedToFolder(const QZenvelopeRef&)
{
}

void appMessengerClient::QZmessengerClientMessageDeletedFromFolder(const std::string&, std::int32_t)
{
}

bool appMessengerClient::QZmessengerClientCancelAutoDelete(const std::vector<std::string>&)
{
    return false;
}

void appMessengerClient::QZmessengerClientNetworkScanFinished()
{
    // The flag is cleared after the first scan that ends, even if no start function is set, so
    // later scans do not start Bonjour again unless the flag is set anew. While the program quits,
    // nothing is started and the flag stays as it is.
    if (parts.startBonjourAfterScan && !app.quitting()) {
        if (parts.startBonjour)
            parts.startBonjour();
        parts.startBonjourAfterScan = false;
    }
    if (parts.prefsWindowScanning)
        parts.prefsWindowScanning->scanning(false);
    if (parts.mainWindowScanning)
        parts.mainWindowScanning->scanning(false);
}

void appMessengerClient::QZmessengerClientNetworkScanStarting()
{
    if (parts.mainWindowScanning)
        parts.mainWindowScanning->scanning(true);
    if (parts.prefsWindowScanning)
        parts.prefsWindowScanning->scanning(true);
}

void appMessengerClient::QZmessengerClientChangingMessageStatus(const QZenvelopeRef&, const std::string&)
{
}

bool appMessengerClient::QZmessengerClientQuitting() const
{
    return app.quitting();
}

} // namespace velloq
