#pragma once
// The UDP side of finding people: a socket on the node's listening port that
// broadcasts "hello" (when a network scan asks) and "bye" (when the node
// closes its networking) to the directed broadcast address of the interface
// holding the node's address, and turns the datagrams of the other nodes
// into entries of the list of people. A datagram is the command, CR LF and
// the sender's hello packet; the sender's address is the datagram's source.
//
// Datagrams are outside input. One is taken only from a source inside a
// subnet attached to the interface that received it, with a valid packet
// naming somebody else. A hello adds the sender as available and is answered
// with a ping, so the sender learns of this node too; a known person heard
// from a new address is only pinged, and moves there when the ping answers
// with that name. A bye marks the sender unavailable, only from the address
// on record. Each source is heard at most once per command every
// sourceQuietMilliseconds, so a flood costs one ping and one save per 10 s.
// Socket errors go to the client.
#include "discovery/udpnotifierclient.h"
#include "platform/object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QUdpSocket;

namespace velloq {

class QZnode;

class UDPnotifier : public Object {
public:
    static constexpr std::int64_t sourceQuietMilliseconds = 10000;
    // Sources remembered per command at most; beyond it new sources wait
    // until the remembered ones are quiet again.
    static constexpr std::size_t maxSources = 4096;

    // Binds the node's port on every IPv4 address and receives from now on.
    // A bind that fails is reported to the client from the event loop.
    UDPnotifier(UDPnotifierClient* client, QZnode& node);
    ~UDPnotifier() override;
    UDPnotifier(const UDPnotifier&) = delete;
    UDPnotifier& operator=(const UDPnotifier&) = delete;

    void sendHello();
    void sendGoodbye();
    // Broadcasts command with the node's packet.
    void sendPacket(const std::string& command);
    std::string buildDataPacket(const std::string& command);
    // One received datagram from address, through the interface of that
    // index (0 when the system did not tell).
    void handleData(const std::string& data, const std::string& address, std::uint32_t interfaceIndex);
    // The socket is closed; nothing more is received or reported.
    void close();
    bool isOpen() const;

    // Where the datagrams go: the broadcast address of the interface that
    // holds the node's address; empty when there is none.
    std::string broadcastAddress() const;

private:
    void Event_DataAvailable();
    void Event_Error();
    // True when source may be heard now for command, and notes it.
    bool heardRecently(std::map<std::string, std::int64_t>& last, const std::string& source);

    UDPnotifierClient* client;
    QZnode& sender;
    std::unique_ptr<QUdpSocket> socket_;
    std::map<std::string, std::int64_t> lastHello_;
    std::map<std::string, std::int64_t> lastBye_;
};

} // namespace velloq
