/*
 * Puts endpoint codes into words by taking off the offset of 200 that socketFailureCode added, and
 * tests a code against the list of absent-peer codes.
 */
#include "transport/socketfailure.h"

#include <algorithm>
#include <iterator>

namespace velloq {
namespace {

// An error without words here gives nullptr, which sends endpointCodeText on to the bare number.
const char* socketErrorText(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return "connection refused (nothing listens at that address and port)";
    case QAbstractSocket::RemoteHostClosedError: return "connection closed by the peer";
    case QAbstractSocket::HostNotFoundError: return "host not found";
    case QAbstractSocket::SocketAccessError: return "not permitted by the system";
    case QAbstractSocket::SocketResourceError: return "out of sockets or memory";
    case QAbstractSocket::SocketTimeoutError: return "connection timed out (no answer from the peer)";
    case QAbstractSocket::NetworkError: return "network error";
    case QAbstractSocket::AddressInUseError: return "address already in use";
    case QAbstractSocket::SocketAddressNotAvailableError: return "the local address is not one of this machine's";
    default: return nullptr;
    }
}

} // namespace

std::string endpointCodeText(std::int32_t code)
{
    if (code == endpointCodes::connectionEnded)
        return "connection ended";
    if (code == endpointCodes::peerUnreachable)
        return "host unreachable";
    // Code 205 gives 5, SocketTimeoutError, and so its text. Qt's UnknownSocketError is -1, so its
    // code 199 fails this test and comes out as "error code 199".
    if (code >= 200)
        if (const char* text = socketErrorText(static_cast<QAbstractSocket::SocketError>(code - 200)))
            return text;
    return "error code " + std::to_string(code);
}

bool meansPeerAbsent(std::int32_t code)
{
    return std::ranges::find(peerAbsentCodes, code) != std::end(peerAbsentCodes);
}

} // namespace velloq
