/*
 * Carries a peer's address and port, with the local address to bind to, until a sending connection
 * asks for its endpoint.
 */
#include "transport/tcpipaddress.h"

#include "messages/qznodeinfo.h"
#include "transport/kw5endpoint.h"

namespace velloq {

endpointRef QZaddress::makeEndpoint(const std::shared_ptr<endpointClient>&, std::int32_t, std::int32_t, logger*)
{
    return nullptr;
}

TCPIPaddress::TCPIPaddress(std::string ip, std::int32_t peerPort, std::string bindAddress)
    : address(std::move(ip))
    , port(peerPort)
    , localAddress(std::move(bindAddress))
{
}

endpointRef TCPIPaddress::makeEndpoint(const std::shared_ptr<endpointClient>& client, std::int32_t, std::int32_t,
                                       logger* log)
{
    // A second call replaces e, so the address lets go of the earlier endpoint, which then lives
    // only while another holds it.
    e = std::make_shared<KW5endpoint>(client, address, port, localAddress, log);
    return e;
}

TCPIPaddressRef peerAddress(const QZnodeInfo& node, const std::string& ip)
{
    return std::make_shared<TCPIPaddress>(ip, node.port(), node.localAddress());
}

} // namespace velloq
