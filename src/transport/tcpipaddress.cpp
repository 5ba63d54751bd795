#include "transport/tcpipaddress.h"

#include "foundation/exceptionreporter.h"
#include "transport/kw5endpoint.h"

namespace velloq {

endpointRef QZaddress::makeEndpoint(const std::shared_ptr<endpointClient>&, std::int32_t, std::int32_t)
{
    return nullptr;
}

TCPIPaddress::TCPIPaddress(std::string ip, std::int32_t port, std::string localAddress)
    : address(std::move(ip))
    , port(port)
    , localAddress(std::move(localAddress))
{
}

endpointRef TCPIPaddress::makeEndpoint(const std::shared_ptr<endpointClient>& client, std::int32_t, std::int32_t)
{
    e = std::make_shared<KW5endpoint>(client, address, port, localAddress);
    return e;
}

} // namespace velloq
