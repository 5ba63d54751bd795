#pragma once
// The codes the TCP endpoint and listener report, and what they mean in
// words. Besides the end of a connection (102) and a peer that cannot be
// reached (103), a failure of the socket layer is 200 plus the socket layer's
// own error number, so that a logged code names its cause (200: the peer
// refused the connection; 208: the address is in use).
#include "transport/endpoint.h"

#include <QAbstractSocket>

#include <cstdint>
#include <string>

namespace velloq {

constexpr std::int32_t socketFailureCode(QAbstractSocket::SocketError error)
{
    return 200 + static_cast<std::int32_t>(error);
}

// The failures of an attempt to connect that mean the peer is not there:
// unreachable, refusing or silent.
inline constexpr std::int32_t peerAbsentCodes[] = {endpointCodes::peerUnreachable,
                                                   socketFailureCode(QAbstractSocket::ConnectionRefusedError),
                                                   socketFailureCode(QAbstractSocket::SocketTimeoutError)};

// The code's meaning for the log and for a delivery's result: "connection
// refused" and the like, the code itself for one without a known meaning.
std::string endpointCodeText(std::int32_t code);

// True for the peerAbsentCodes. Those are common and no fault.
bool meansPeerAbsent(std::int32_t code);

} // namespace velloq
