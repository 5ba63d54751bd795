#pragma once
// Where one message goes: an address is the endpoint factory a sending
// connection asks for its endpoint. A TCPIPaddress leads to an IPv4 address
// and port and makes a TCP endpoint; it is made afresh for each connection,
// from a destination record or directly from an address for a ping.
#include "platform/object.h"
#include "transport/endpoint.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class QZnodeInfo;
class logger;

class QZaddress : public Object, public endpointFactory {
public:
    // Every usable kind of address makes its own endpoint; this one makes none.
    endpointRef makeEndpoint(const std::shared_ptr<endpointClient>& client, std::int32_t receiveBufferSize,
                             std::int32_t sendBufferSize, logger* log) override;

    // The name of the person the address leads to; empty for a ping.
    std::string name;
};

class TCPIPaddress : public QZaddress {
public:
    // localAddress: the node's own IPv4 address that the endpoint binds to;
    // empty: the system picks.
    TCPIPaddress(std::string ip, std::int32_t port, std::string localAddress = {});

    // A new KW5endpoint for address:port, not yet open, kept in e. The
    // buffer sizes are not used.
    endpointRef makeEndpoint(const std::shared_ptr<endpointClient>& client, std::int32_t receiveBufferSize,
                             std::int32_t sendBufferSize, logger* log) override;

    // The peer's IPv4 address, dotted decimal.
    std::string address;
    // The last endpoint made; the address keeps it, and through it its
    // client, alive for as long as the address lives.
    endpointRef e;
    std::int32_t port = 0;
    std::string localAddress;
};

using QZaddressRef = std::shared_ptr<QZaddress>;
using TCPIPaddressRef = std::shared_ptr<TCPIPaddress>;

// Where the node reaches a peer at ip: at the node's own port, since every
// node listens at the same one, and from the node's own address, so that
// each of several nodes on one machine connects from its own.
TCPIPaddressRef peerAddress(const QZnodeInfo& node, const std::string& ip);

} // namespace velloq
