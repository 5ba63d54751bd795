#pragma once
// How the messenger starts a network scan without knowing the scanner: the
// application hands it a starter that makes the real scanner (with the
// application's server object) and gives the networking settings the scan
// reads. Tests hand it a fake, so that no test ever scans a network.
#include "discovery/qznetworkscannerclient.h"
#include "platform/dictionary.h"
#include "platform/object.h"

#include <cstdint>
#include <memory>

namespace velloq {

class OXnetworking;
class QZnode;

class QZnetworkScanStarter {
public:
    virtual ~QZnetworkScanStarter() = default;
    // The networking settings of scans: whether they run, the time one
    // address may take, a scan's connections and the scan ranges.
    virtual OXnetworking& networkingSettings() = 0;
    // Makes a scanner, which calls client.QZnetworkScannerScanning at once
    // and client.QZnetworkScannerFinished once at its end. addresses is the
    // table of addresses to scan, or nullptr for none; timeout in seconds.
    virtual ObjectRef startScanner(QZnode& node, QZnetworkScannerClient& client, const DictionaryRef& addresses,
                                   std::int32_t timeout, std::int32_t maxConnections) = 0;
};

} // namespace velloq
