#pragma once
// A peer written from the protocol alone, with the network password and
// nothing of this program's newer lines: it answers a ping with a plain "+"
// and its hello packet (no challenge read, no proof, no run token), seals
// and opens every block under the network key alone (the earlier framing),
// takes a message it can open with a plain "+", and ends, without a word, a
// connection whose blocks it cannot open, as such a program does with bytes
// that do not decipher. It sends its own messages in that framing.
#include "support/impostor.h"
#include "support/peerlistener.h"
#include "support/peersocket.h"

#include "transport/qzencryptionstandard.h"
#include "transport/qzwire.h"

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velloq::testing::e2e {

class ProtocolOnlyPeer {
public:
    ProtocolOnlyPeer(const std::string& address, std::int32_t port, const std::string& name,
                     const std::string& password)
        : address_(address)
        , port_(port)
        , name_(name)
        , network_(password)
    {
    }
    ProtocolOnlyPeer(const ProtocolOnlyPeer&) = delete;
    ProtocolOnlyPeer& operator=(const ProtocolOnlyPeer&) = delete;

    bool listening() const { return listener_.listening(); }
    // The opened text of each message it took (pings among them).
    std::vector<std::string> taken() const
    {
        const std::lock_guard lock(mutex_);
        return taken_;
    }
    // Whether it took a message whose text holds part.
    bool took(const std::string& part) const
    {
        for (const std::string& text : taken())
            if (text.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Connections it ended for blocks it could not open.
    int unopened() const { return unopened_; }

    // Writes message (pairs and the end line, as peerMessage makes them) in
    // the earlier framing to the node at to, from this peer's address, and
    // gives back its reply.
    std::string send(const std::string& to, const std::string& message)
    {
        const std::string bytes = QZwire::cipherHeader(network_) + network_.encryptForSend(message);
        return replyFrom(to, port_, address_, bytes, 20);
    }

private:
    // Reads one message on fd and answers it, or ends the connection.
    void answer(int fd)
    {
        std::string received;
        std::string text;
        std::size_t at = 0;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            received.append(buffer, static_cast<std::size_t>(n));
            if (at == 0) {
                const QZwire::CipherHeader header = QZwire::readCipherHeader(received);
                if (header.state == QZwire::CipherHeader::State::Incomplete)
                    continue;
                if (header.state == QZwire::CipherHeader::State::Malformed
                    || !QZwire::opensToTestText(network_, header.testBlock))
                    return;
                at = header.length;
            }
            // Each block: its length, ".", the block sealed under the network key.
            for (;;) {
                const std::size_t dot = received.find('.', at);
                if (dot == std::string::npos)
                    break;
                if (dot == at || dot - at > QZwire::maxBlockLengthDigits
                    || received.find_first_not_of("0123456789", at) != dot)
                    return;
                const std::size_t end = dot + 1 + std::stoull(received.substr(at, dot - at));
                if (end > received.size())
                    break;
                const std::optional<std::string> opened =
                    network_.decryptBlock(std::string_view(received).substr(dot + 1, end - dot - 1));
                if (!opened) {
                    ++unopened_;
                    return;
                }
                text += *opened;
                at = end;
            }
            if (text.ends_with("\r\n" + std::string(QZwire::endLine)))
                break;
        }
        {
            const std::lock_guard lock(mutex_);
            taken_.push_back(text);
        }
        const bool ping = text.find("type\r\nping\r\n") != std::string::npos;
        sendAll(fd, ping ? plainAnswerOf(name_) : QZwire::acceptedReply(""));
        // The sender has read the reply once it closes.
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {}
    }

    std::string address_;
    std::int32_t port_;
    std::string name_;
    QZencryptionStandard network_;
    std::atomic<int> unopened_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> taken_;
    PeerListener listener_{address_, port_, [this](int fd) { answer(fd); }};
};

} // namespace velloq::testing::e2e
