#pragma once
// The code the TCP endpoint and listener report for a failure of the socket
// layer that is neither the end of a connection (102) nor a peer that cannot
// be reached (103): 200 plus the socket layer's own error number, so that a
// logged code names its cause (205: the address is in use).
#include <QAbstractSocket>

#include <cstdint>

namespace velloq {

inline std::int32_t socketFailureCode(QAbstractSocket::SocketError error)
{
    return 200 + static_cast<std::int32_t>(error);
}

} // namespace velloq
