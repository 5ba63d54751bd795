#pragma once
// A connection to a node as another program on the network could open it:
// the test writes a message's bytes itself and reads the node's reply.
#include "foundation/serializable.h"
#include "transport/qzwire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velloq::testing {

// A connection to the node at address and port, from the loopback address
// from when it is not empty; reads and writes give up after timeoutSeconds.
// -1 when there is none.
inline int connectAsPeer(const std::string& address, std::int32_t port, const std::string& from = {},
                         long timeoutSeconds = 60)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    timeval timeout{timeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if ((!from.empty()
         && (::inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1
             || ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0))
        || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket listening at address and port, as another program on the
// network could listen there, with the socket type's flags (SOCK_NONBLOCK);
// -1 when there is none.
inline int listenAsPeer(const std::string& address, std::int32_t port, int backlog, int flags = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | flags, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1
        || ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A value in the typed form in which nodes write it.
inline std::string typed(const Variant& value)
{
    std::string text;
    SerializableStuff::variantToTypedString(value, text);
    return text;
}

// A "msg" as the node named from, with its node flags, writes it to the
// names in to: its header (the sender's pairs as plain text, the others
// typed), then the pairs in their order.
inline std::string peerMessage(const std::string& from, const std::string& fromFlags, const std::string& to,
                               const std::string& id, const std::vector<std::pair<std::string, Variant>>& pairs)
{
    using QZwire::textPair;
    std::string message = textPair("plat", "") + textPair("vers", "2.0") + textPair("fromFlags", fromFlags)
                          + textPair("from", from) + textPair("type", "msg") + textPair("to", typed(to))
                          + textPair("id", typed(id));
    for (const auto& [key, value] : pairs)
        message += textPair(key, typed(value));
    return message + std::string(QZwire::endLine);
}

inline bool sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// What the node answers, up to the reply's end line.
inline std::string replyOn(int fd)
{
    std::string reply;
    char buffer[4096];
    while (!reply.ends_with("\r\n" + std::string(QZwire::endLine))) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
}

// The reply of the node at address and port to bytes written on a
// connection of their own from the loopback address from; empty when the
// connection could not be made or nothing came back.
inline std::string replyFrom(const std::string& address, std::int32_t port, const std::string& from,
                             const std::string& bytes, long timeoutSeconds = 60)
{
    const int fd = connectAsPeer(address, port, from, timeoutSeconds);
    if (fd < 0)
        return {};
    std::string reply = sendAll(fd, bytes) ? replyOn(fd) : std::string();
    ::close(fd);
    return reply;
}

// Writes data to port at to from the address from: every loopback address
// is this machine's, as on a LAN every source address is the writer's choice.
inline void sendDatagram(const std::string& from, const std::string& to, std::int32_t port, const std::string& data)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, to.c_str(), &target.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source), 0) << from;
    EXPECT_EQ(::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target),
              static_cast<ssize_t>(data.size()));
    ::close(fd);
}

} // namespace velloq::testing
