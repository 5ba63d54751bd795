#pragma once
// The owner of a network scan, told when the scan starts and when it has
// ended (also when it was aborted).
namespace velloq {

class QZnetworkScannerClient {
public:
    virtual ~QZnetworkScannerClient() = default;
    virtual void QZnetworkScannerFinished() = 0;
    virtual void QZnetworkScannerScanning() = 0;
};

} // namespace velloq
