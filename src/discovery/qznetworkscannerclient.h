#pragma once
// What hears of a network scan: the messenger that started it. The scanner
// calls QZnetworkScannerScanning from its own construction, and
// QZnetworkScannerFinished once when the scan is over or aborted.
namespace velloq {

class QZnetworkScannerClient {
public:
    virtual ~QZnetworkScannerClient() = default;
    virtual void QZnetworkScannerFinished() = 0;
    virtual void QZnetworkScannerScanning() = 0;
};

} // namespace velloq
