/*
 * Listens on a netlink socket for IPv4 address changes and passes on the addresses that are new.
 * The constructor records the addresses held at the start; a report then only starts the settling
 * timer, and when that fires the interfaces are read again and compared with the record. If the
 * socket cannot be opened or bound, no notifier exists, so the timer is never started and the
 * callback never runs.
 */
#include "platform/ownaddresswatch.h"

#include <QNetworkInterface>
#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace velloq {

OwnAddressWatch::OwnAddressWatch(Gained gained)
    : gained_(std::move(gained))
    , settle_([this] { settled(); })
    , held_(heldAddresses())
{
    settle_.setPeriod(settleMilliseconds);
    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socket_ < 0) {
        failure_ = std::string("cannot open a netlink socket: ") + std::strerror(errno);
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR;
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        failure_ = std::string("cannot hear the address changes on a netlink socket: ") + std::strerror(errno);
        ::close(socket_);
        socket_ = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readReports(); });
}

OwnAddressWatch::~OwnAddressWatch()
{
    // The notifier must go before its descriptor is closed, or it would watch a number that the
    // system may hand out again.
    notifier_.reset();
    if (socket_ >= 0)
        ::close(socket_);
}

std::vector<std::string> OwnAddressWatch::heldAddresses()
{
    std::vector<std::string> held;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                held.push_back(entry.ip().toString().toStdString());
    }
    // The comparison in settled() needs sorted lists, and an address found on two interfaces
    // should count once.
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    return held;
}

void OwnAddressWatch::readReports()
{
    // What a report says is not read: the interfaces are, once they settle.
    char report[8192];
    // An empty socket ends the loop with EAGAIN. Reports left after the last read keep the socket
    // readable, so the notifier fires again.
    for (int read = 0; read < readsPerTurn; ++read) {
        const ssize_t length = ::recv(socket_, report, sizeof report, 0);
        // ENOBUFS: reports were lost, which is a report of change too.
        if (length < 0 && errno != ENOBUFS)
            break;
    }
    // A timer already running is left alone, so a steady flow of reports cannot put off the
    // comparison.
    if (settle_.mode() == Timer::Off)
        settle_.setMode(Timer::Single);
}

void OwnAddressWatch::settled()
{
    std::vector<std::string> now = heldAddresses();
    std::vector<std::string> gained;
    std::set_difference(now.begin(), now.end(), held_.begin(), held_.end(), std::back_inserter(gained));
    // The record also forgets lost addresses, so one that comes back later is reported again. With
    // A and B held before and B and C now, only C is passed on.
    held_ = std::move(now);
    if (!gained.empty() && gained_)
        gained_(gained);
}

} // namespace velloq
