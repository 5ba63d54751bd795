#pragma once
// One network scan: finds out which people are on the network now. It marks
// everybody off-line, gives Bonjour and the UDP hello two seconds each to
// bring people back, then pings, in batches of TCP connections, every
// address of the user's active scan ranges and the last known address of
// everybody still off-line. The answers mark people on-line (the ping reply,
// the Bonjour resolver, the UDP notifier); the scan drives and times the
// steps, bounds the open connections and tells its client when it starts and
// when it has ended. The messenger makes one per scan and drops it when it
// hears that the scan finished; that may happen inside the constructor, and
// the scan touches nothing after telling its client.
//
// Bounds: remembered addresses are pinged only inside attached subnets or the
// ranges; one scan pings at most maxAddresses addresses (the rest is cut,
// with a log line); a batch opens 1 to 255 connections and waits 0 or more
// seconds, whatever the settings hold.
#include "discovery/qznetworkscannerclient.h"
#include "discovery/qzscanreceiver.h"
#include "platform/clock.h"
#include "platform/dictionary.h"
#include "platform/object.h"

#include <cstdint>
#include <deque>
#include <string>

namespace velloq {

class QZnode;

class QZnetworkScanner : public Object {
public:
    static constexpr int maxAddresses = 4096;
    static constexpr std::int32_t maxBatch = 255;

    // Starts the scan at once. node, scanReceiver and scanClient outlive the scan.
    // addresses: address -> ordinal, the active ranges' addresses; may be nullptr.
    QZnetworkScanner(QZnode& node, QZscanReceiver& scanReceiver, QZnetworkScannerClient& scanClient,
                     DictionaryRef addresses, std::int32_t timeoutSeconds, std::int32_t connectionLimit);
    ~QZnetworkScanner() override;
    QZnetworkScanner(const QZnetworkScanner&) = delete;
    QZnetworkScanner& operator=(const QZnetworkScanner&) = delete;

    // Performs the next step and arms the timer for the one after it.
    void nextState();
    // Ends the scan now: open pings are aborted, the list saved, the client told.
    void abortScan();

protected:
    QZnode& sender;
    QZscanReceiver& receiver;
    std::int32_t state = 0;
    std::int32_t timeout;
    std::int32_t curSeconds = 0;
    std::int32_t batchID = 0;
    DictionaryRef ipList;
    QZnetworkScannerClient* client;
    std::deque<std::string> ip;
    std::int32_t maxConnections;
    Timer timer;

private:
    void buildAddressList();
    void sendBatch();
    void finish();
    // The current tick count as a batch tag, never 0 (which means no batch).
    static std::int32_t newBatchID();
};

} // namespace velloq
