// Peers coming and going, network scans (one at a time) and the messenger's
// log lines.
#include "destinations/qzdestinationlist.h"
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "messenger/controlmail.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/qznetworkscanstarter.h"
#include "messenger/relaying.h"
#include "platform/text.h"
#include "settings/oxnetworking.h"
#include "settings/settingkeys.h"
#include "transport/qznode.h"

#include <map>

namespace velloq {
namespace {

using betaStuff::reporting;

const std::map<std::string, std::string>& logTemplates()
{
    static const std::map<std::string, std::string> templates{
        {"templateDelivered", "Message to $1 delivered"}, {"templateQueued", "Message to $1 queued"},
        {"templateReceived", "Message from $1 arrived"},  {"templateRequeued", "Message to $1 re-queued"},
        {"templateSent", "Message to $1 sent"},
    };
    return templates;
}

} // namespace

void QZmessenger::destinationStatusChanged(const std::string& name, const std::string& status)
{
    reporting("QZmdestinationStatusChanged", [&] {
        const bool online = status == "1";
        logUserStatusChange(name, online);
        // A server peer that changes re-plans all mail. What waits for a
        // person goes now; without it, mail to a person who was off-line
        // would wait for the next failure or restart.
        if (relay && relay->serverPeerChanged(name, status)) {
        } else if (online) {
            queuePendingMessages(name);
        }
        if (controls)
            controls->peerChanged();
    });
}

void QZmessenger::destinationStatusRefresh(QZdestinationList& list, const std::string& name)
{
    reporting("QZmdestinationStatusRefresh", [&] {
        // A person the list did not hold before, on-line at once: mail may
        // wait for them from before a restart that forgot them. Or a check
        // found a person still there: mail held during the check waits.
        if (name.empty())
            return;
        if (list.isAvailable(name))
            queuePendingMessages(name);
        if (controls)
            controls->peerRefreshed(list, name);
    });
}

void QZmessenger::logUserStatusChange(const std::string& name, bool online)
{
    reporting("QZm.logUserStatusChange", [&] {
        std::string line = online ? "$1 came on-line" : "$1 went off-line";
        text::replaceFirst(line, "$1", name);
        makeLogEntry(line, loggingLevelUserStatus);
    });
}

void QZmessenger::scanNetwork()
{
    reporting("QZm.scanNetwork", [&] {
        if (scanner || !scanStarter)
            return;
        if (client)
            client->QZmessengerClientNetworkScanStarting();
        OXnetworking& networking = scanStarter->networkingSettings();
        DictionaryRef addresses;
        if (networking.get(settingKey::IPscanningActive).booleanValue())
            addresses = networking.getScanningRangesIPlist();
        // A scan with nothing to wait for finishes inside its start: it is
        // over by then and must not be kept as the running one, or no scan
        // would ever start again.
        const std::uint64_t finishedBefore = scansFinished;
        ObjectRef started = scanStarter->startScanner(
            node, *this, addresses, networking.get(settingKey::IPscanningTimeout).integerValue(),
            networking.get(settingKey::IPscanningMaxConnections).integerValue());
        if (scansFinished == finishedBefore)
            scanner = std::move(started);
    });
}

void QZmessenger::QZnetworkScannerFinished()
{
    reporting("QZmQZnetworkScannerFininshed", [&] {
        ++scansFinished;
        scanner = nullptr;
        if (client)
            client->QZmessengerClientNetworkScanFinished();
    });
    if (controls)
        reporting("QZmQZnetworkScannerFininshed", [&] { controls->scanFinished(); });
}

void QZmessenger::QZnetworkScannerScanning()
{
    if (controls)
        controls->scanStarting();
}

std::string QZmessenger::logTemplate(const std::string& templateKey)
{
    const auto found = logTemplates().find(templateKey);
    return found == logTemplates().end() ? std::string() : found->second;
}

void QZmessenger::makeLogEntry(const std::string& templateKey, const std::string& name, std::int32_t level,
                               bool plainWording)
{
    reporting("QZm.makeLogEntry2", [&] {
        std::string line = logTemplate(templateKey);
        if (itemsWording && !plainWording && line.starts_with("Message "))
            line.replace(0, 7, "Items");
        text::replaceFirst(line, "$1", name);
        makeLogEntry(line, level);
    });
}

void QZmessenger::makeLogEntry(const std::string& text, std::int32_t level)
{
    reporting("QZm.makeLogEntry2", [&] { QZstuff::QZNlog(level, "", text); });
}

} // namespace velloq
