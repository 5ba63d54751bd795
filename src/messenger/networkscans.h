#pragma once
// The network scans of a messenger, one at a time. The owner asks for them
// (the scan timer, a menu command, a change of the scan settings), the
// starter that the owner sets makes them, and their start and end go to the
// store's client and, on a node that can be a server, to the control
// messages, which hold their name-list pushes while a scan runs.
#include "discovery/qznetworkscannerclient.h"
#include "platform/object.h"

#include <cstdint>

namespace velloq {

class ControlMail;
class QZmessengerClient;
class QZnetworkScanStarter;
class QZnode;

class NetworkScans : public QZnetworkScannerClient {
public:
    NetworkScans(QZnode& ownNode, QZmessengerClient* storeClient);
    NetworkScans(const NetworkScans&) = delete;
    NetworkScans& operator=(const NetworkScans&) = delete;

    // What starts scans; the owner sets it. Without one, no scan starts.
    void setStarter(QZnetworkScanStarter* scanStarter) { starter = scanStarter; }
    // The control messages told of each scan; none until set.
    void setControlMail(ControlMail* controlMail) { controls = controlMail; }

    // Starts a scan over the ranges of the networking settings, unless one runs.
    void start();
    // The running scan; nullptr while none runs.
    const ObjectRef& running() const { return scanner; }

    // The scanner's notices.
    void QZnetworkScannerFinished() override;
    void QZnetworkScannerScanning() override;

private:
    QZnode& node;
    QZmessengerClient* client;
    QZnetworkScanStarter* starter = nullptr;
    ControlMail* controls = nullptr;
    ObjectRef scanner;
    // How many scans have told this part that they finished.
    std::uint64_t scansFinished = 0;
};

} // namespace velloq
