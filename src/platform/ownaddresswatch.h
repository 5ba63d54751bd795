#pragma once
// Tells when this machine takes an IPv4 address it did not hold before (a
// new lease, a laptop on another network, a cable plugged in), so that the
// node can say at once where it is now. The kernel reports every change of
// an address on a netlink socket; the reports of settleMilliseconds are
// taken together (a move drops one address and adds another), then the
// addresses held are read once and compared with those held before. A burst
// of reports costs one read of the interfaces, and the socket is drained
// in reads of at most readsPerTurn, so that nothing waits behind it. Where
// the socket cannot be opened, nothing is told and failure() says why.
#include "platform/clock.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace velloq {

class OwnAddressWatch {
public:
    static constexpr int settleMilliseconds = 500;
    static constexpr int readsPerTurn = 64;

    // Called with the addresses newly held, dotted and sorted.
    using Gained = std::function<void(const std::vector<std::string>& addresses)>;

    explicit OwnAddressWatch(Gained gained);
    ~OwnAddressWatch();
    OwnAddressWatch(const OwnAddressWatch&) = delete;
    OwnAddressWatch& operator=(const OwnAddressWatch&) = delete;

    // Why nothing is watched; empty while the watch runs.
    const std::string& failure() const { return failure_; }

    // The IPv4 addresses of the interfaces that are up, the loopback's
    // aside, dotted and sorted.
    static std::vector<std::string> heldAddresses();

private:
    void readReports();
    void settled();

    Gained gained_;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    Timer settle_;
    std::vector<std::string> held_;
    std::string failure_;
};

} // namespace velloq
