#include "messenger/networkscans.h"

#include "messenger/controlmail.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/qznetworkscanstarter.h"
#include "settings/oxnetworking.h"
#include "settings/settingkeys.h"

#include <utility>

namespace velloq {

NetworkScans::NetworkScans(QZnode& ownNode, QZmessengerClient* storeClient)
    : node(ownNode)
    , client(storeClient)
{
}

void NetworkScans::start()
{
    if (scanner || !starter)
        return;
    if (client)
        client->QZmessengerClientNetworkScanStarting();
    OXnetworking& networking = starter->networkingSettings();
    DictionaryRef addresses;
    if (networking.get(settingKey::IPscanningActive).booleanValue())
        addresses = networking.getScanningRangesIPlist();
    // A scan with nothing to wait for finishes inside its start: it is
    // over by then and must not be kept as the running one, or no scan
    // would ever start again.
    const std::uint64_t finishedBefore = scansFinished;
    ObjectRef started =
        starter->startScanner(node, *this, addresses, networking.get(settingKey::IPscanningTimeout).integerValue(),
                              networking.get(settingKey::IPscanningMaxConnections).integerValue());
    if (scansFinished == finishedBefore)
        scanner = std::move(started);
}

void NetworkScans::QZnetworkScannerFinished()
{
    ++scansFinished;
    scanner = nullptr;
    if (client)
        client->QZmessengerClientNetworkScanFinished();
    if (controls)
        controls->nameLists().scanFinished();
}

void NetworkScans::QZnetworkScannerScanning()
{
    if (controls)
        controls->nameLists().scanStarting();
}

} // namespace velloq
