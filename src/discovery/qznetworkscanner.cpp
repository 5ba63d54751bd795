/*
 * Runs a network scan in timed steps: a new Bonjour browse, a UDP hello, then pings in batches to
 * listed and remembered addresses. The timer calls nextState, and state holds the position between
 * calls. buildAddressList fills the ip queue, sendBatch takes a portion from its front, and finish
 * saves the destinations and tells the client. From then on client is null, and further calls of
 * nextState do nothing.
 */
#include "discovery/qznetworkscanner.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "discovery/attachedsubnets.h"
#include "discovery/qzbonjourhandler.h"
#include "discovery/udpnotifier.h"
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "transport/peerpresence.h"
#include "transport/qznode.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace velloq {
namespace {

void scanLog(logger* log, const std::string& text)
{
    QZstuff::QZNlog(log, 6, "QZnetworkScanner", text);
}

} // namespace

// A connection limit of 0 or less becomes 1, so that a batch takes at least one address off the
// queue and the scan moves on. A negative timeout becomes 0.
QZnetworkScanner::QZnetworkScanner(QZnode& node, QZscanReceiver& scanReceiver, QZnetworkScannerClient& scanClient,
                                   DictionaryRef addresses, std::int32_t timeoutSeconds, std::int32_t connectionLimit)
    : sender(node)
    , receiver(scanReceiver)
    , timeout(std::max<std::int32_t>(timeoutSeconds, 0))
    , ipList(std::move(addresses))
    , client(&scanClient)
    , maxConnections(std::clamp<std::int32_t>(connectionLimit, 1, maxBatch))
    , timer(betaStuff::atEdge("QZnetworkScanner.nextState", [this] { nextState(); }))
{
    scanClient.QZnetworkScannerScanning();
    const std::string localIP = scanReceiver.getLocalIPaddress();
    sender.setQZNbadLocalIP(localIP.empty());
    sender.presence().startOver(localIP);
    // The first step runs inside the constructor. With no Bonjour handler, no notifier and no
    // addresses, the scan goes straight through to finish, so the client can hear of its end
    // before construction is over.
    nextState();
}

QZnetworkScanner::~QZnetworkScanner() = default;

void QZnetworkScanner::abortScan()
{
    // nextState raises this to 7, which matches no step and leads to finish. After a finished scan
    // the null client makes the call do nothing.
    state = 6;
    nextState();
}

void QZnetworkScanner::nextState()
{
    if (!client)
        return;
    ++state;
    if (state == 1) {
        if (QZbonjourHandler* bonjour = receiver.scanBonjourHandler()) {
            scanLog(sender.log(), "Starting Bonjour scan");
            bonjour->startBrowse();
            timer.setPeriod(2000);
        } else {
            // A step that is not available costs no waiting: the next block runs in this same
            // call.
            state = 2;
        }
    }
    if (state == 2) {
        if (UDPnotifier* notifier = receiver.scanUDPnotifier()) {
            scanLog(sender.log(), "sending UDP hello");
            notifier->sendHello();
            timer.setPeriod(2000);
        } else {
            state = 3;
        }
    }
    if (state == 3) {
        buildAddressList();
        timer.setPeriod(1000);
        // The first batch goes out in this same call. The list is built once, because later
        // batches reach 4 through the increment above and pass this block by.
        state = 4;
    }
    if (state == 4) {
        if (ip.empty())
            state += 2;
        else
            sendBatch();
    } else if (state == 5) {
        // While pings are outstanding, state returns to 4 and the next tick makes it 5 again, so
        // the batch is checked once a second. With a timeout of 2 and curSeconds at 0, two checks
        // wait and the third gives up.
        if (sender.sending().batchCount(batchID) > 0 && curSeconds < timeout) {
            ++curSeconds;
            --state;
        } else if (!ip.empty()) {
            sender.sending().clearSendQueue(batchID);
            curSeconds = 0;
            // State 5 becomes 3, and the next tick raises it to 4 for another batch. With the
            // queue empty, state stays 5 instead, and the next tick reaches 6 and finishes.
            state -= 2;
        }
    }
    if (state < 6)
        timer.setMode(Timer::Single);
    else
        finish();
}

void QZnetworkScanner::buildAddressList()
{
    // Taken before the remembered addresses are added: entries from this index on are treated as
    // remembered, those below it as asked for.
    const int ranges = ipList ? ipList->count() : 0;
    if (sender.destinations())
        getRecentIPList(*sender.destinations(), ipList);
    if (!ipList)
        return;
    // Address by ordinal; the ordinals are those the list gave.
    std::vector<std::string> ordered(static_cast<std::size_t>(ipList->count()));
    std::vector<std::string> unordered;
    for (int i = 0; i < ipList->count(); ++i) {
        const std::string address = ipList->key(i).textValue();
        // A remembered address is only pinged where this node could have
        // met the person: on an attached subnet, or in a range.
        if (i >= ranges && !attachedSubnets::contains(address))
            continue;
        const std::int32_t ordinal = ipList->valueAt(i).integerValue();
        // An ordinal that is out of range or already used loses its place, not its address.
        // Ordinals 2, 0, 0 for A, B, C put B first, then A, with C behind them from the unordered
        // list.
        if (ordinal >= 0 && ordinal < static_cast<std::int32_t>(ordered.size()) && ordered[ordinal].empty())
            ordered[ordinal] = address;
        else
            unordered.push_back(address);
    }
    ip.clear();
    for (auto* part : {&ordered, &unordered})
        for (std::string& address : *part)
            if (!address.empty())
                ip.push_back(std::move(address));
    if (ip.size() > static_cast<std::size_t>(maxAddresses)) {
        scanLog(sender.log(), "scan cut to " + std::to_string(maxAddresses)
                                  + " addresses: " + std::to_string(ip.size() - maxAddresses) + " from "
                                  + ip[maxAddresses] + " to " + ip.back() + " are not pinged");
        ip.resize(maxAddresses);
    }
}

void QZnetworkScanner::sendBatch()
{
    scanLog(sender.log(), "starting IP scan batch");
    std::int32_t budget = maxConnections;
    const std::string localIP = receiver.getLocalIPaddress();
    batchID = newBatchID();
    while (!ip.empty() && budget >= 1) {
        const std::string address = std::move(ip.front());
        ip.pop_front();
        // The node's own address is not pinged but still uses up budget, so a batch may hold fewer
        // pings than maxConnections.
        if (address != localIP) {
            std::string label;
            sender.sending().sendPing(address, batchID, label);
            QZstuff::QZNlog(sender.log(), 6, label + " QZnetworkScanner", "scan " + address);
        }
        --budget;
    }
}

void QZnetworkScanner::finish()
{
    scanLog(sender.log(), "scan finished");
    timer.setMode(Timer::Off);
    if (sender.destinations())
        sender.destinations()->save();
    // newBatchID does not return 0, which leaves 0 free to mean that no batch was sent.
    if (batchID != 0)
        sender.sending().clearSendQueue(batchID);
    // The client may drop this scan: nothing follows.
    if (QZnetworkScannerClient* told = std::exchange(client, nullptr))
        told->QZnetworkScannerFinished();
}

std::int32_t QZnetworkScanner::newBatchID()
{
    // The remainder keeps the number within 32 bits; ticks of exactly 2147483647 would give 0 and
    // become 1.
    const std::int64_t ticks = Clock::current().ticks() % std::numeric_limits<std::int32_t>::max();
    return ticks == 0 ? 1 : static_cast<std::int32_t>(ticks);
}

} // namespace velloq
