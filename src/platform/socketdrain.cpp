#include "platform/socketdrain.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace velloq {

std::int64_t socketDrainRate(int descriptor)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (descriptor < 0 || ::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return 0;
    // Older kernels fill less of the record: no rate there.
    if (length < offsetof(tcp_info, tcpi_delivery_rate) + sizeof info.tcpi_delivery_rate
        || info.tcpi_delivery_rate_app_limited)
        return 0;
    return static_cast<std::int64_t>(info.tcpi_delivery_rate);
}

} // namespace velloq
