#pragma once
// Somebody on the network who answers as a known person without the network
// key, for the tests and benchmarks of who may move a person's address.
#include "support/peerlistener.h"
#include "support/peersocket.h"

#include "transport/qzwire.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace velloq::testing {

// The hello packet of the node named name.
inline std::string helloPacketOf(const std::string& name)
{
    return name + "\r\nlnx\r\n1.0\r\n\r\n";
}

// The UDP hello of name, from the address from to the node at to.
inline void sayHello(const std::string& from, const std::string& to, std::int32_t port, const std::string& name)
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QString::fromStdString(from)), 0);
    const std::string data = "hello\r\n" + helloPacketOf(name);
    socket.writeDatagram(data.data(), static_cast<qint64>(data.size()), QHostAddress(QString::fromStdString(to)),
                         static_cast<quint16>(port));
}

// The plain "+" with the hello packet of name, as a node answers a ping,
// and extra lines after the packet.
inline std::string plainAnswerOf(const std::string& name, const std::string& extraLines = {})
{
    return "+\r\n" + helloPacketOf(name) + extraLines + std::string(QZwire::endLine);
}

// Somebody at address who takes a known name without the network key: every
// connection gets a plain "+" with the hello packet of that name, as a node
// answers a ping, or the reply given; and it can say hello under the name
// over UDP.
class Impostor {
public:
    Impostor(const std::string& address, std::int32_t port, const std::string& name, std::string reply = {})
        : address_(address)
        , port_(port)
        , name_(name)
        , reply_(reply.empty() ? plainAnswerOf(name) : std::move(reply))
    {
    }
    Impostor(const Impostor&) = delete;
    Impostor& operator=(const Impostor&) = delete;

    bool listening() const { return listener_.listening(); }
    // Connections answered and closed by their sender.
    int answered() const { return answered_; }

    void sayHelloTo(const std::string& to) { sayHello(address_, to, port_, name_); }

private:
    void answer(int fd)
    {
        char buffer[4096];
        if (::recv(fd, buffer, sizeof buffer, 0) > 0 && sendAll(fd, reply_)) {
            // The sender has read the reply once it closes.
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {}
            ++answered_;
        }
    }

    std::string address_;
    std::int32_t port_;
    std::string name_;
    std::string reply_;
    std::atomic<int> answered_{0};
    PeerListener listener_{address_, port_, [this](int fd) { answer(fd); }};
};

} // namespace velloq::testing
