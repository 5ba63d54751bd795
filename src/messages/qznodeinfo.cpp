#include "messages/qznodeinfo.h"

#include "platform/ipv4address.h"
#include "platform/subnet.h"

namespace velloq {

bool QZnodeInfo::isAddressInMySubnet(const std::string& ip) const
{
    // By the mask's bits: 255.255.252.0 spans 192.168.0.0 to 192.168.3.255.
    return subnet::sameSubnet(ip, localAddress_.empty() ? ipv4::primaryAddress() : localAddress_,
                              subnet::maskFor(localAddress_));
}

} // namespace velloq
