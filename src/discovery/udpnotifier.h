#pragma once
// The UDP side of finding people: a socket on the node's listening port that
// broadcasts "hello" (when a network scan asks, when the machine takes a new
// address, when the node looks for a person) and "bye" (when the node
// closes its networking) to the directed broadcast address of the interface
// holding the node's address, and hands the datagrams of the other nodes to
// the node's presence. A datagram is the command, CR LF and
// the sender's hello packet; the sender's address is the datagram's source.
//
// Datagrams are outside input, and their source address is whatever the
// sender wrote. One is taken only from a source inside a subnet attached to
// the interface that received it, with a valid packet naming somebody else.
// A hello goes to the node's presence as an announcement
// (PeerPresence::announced), which decides what it may do: without a
// password mark a known person on-line at the address on record, and
// otherwise only set off a ping whose answer decides. A bye goes to the
// presence as word of the person leaving (PeerPresence::left), which
// decides what it may do: it counts only from the address on record of the
// person it names, and even then the person turns unavailable only when a
// ping there finds nobody of that name. Each source is heard at most once
// per command every sourceQuietMilliseconds, so a flood from one address
// costs one announcement every ten seconds; the last bye a source sent
// meanwhile is heard when its quiet time ends, so that a bye made up under
// a person's address never hides the one they send as they leave. The
// node's own datagrams, which come back, take no turn. Socket errors go to
// the client.
#include "discovery/udpnotifierclient.h"
#include "platform/clock.h"
#include "platform/object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QTimer;
class QUdpSocket;

namespace velloq {

class QZnode;
class helloPacket;

class UDPnotifier : public Object {
public:
    static constexpr std::int64_t sourceQuietMilliseconds = 10000;
    // Sources remembered per command at most; beyond it new sources wait
    // until the remembered ones are quiet again, which is looked at (a walk
    // over all of them) at most once per sweepMilliseconds.
    static constexpr std::size_t maxSources = 4096;
    static constexpr std::int64_t sweepMilliseconds = 1000;
    // Datagrams taken in one turn of the event loop at most: a flood never
    // keeps the connections and timers of the node waiting.
    static constexpr int datagramsPerTurn = 64;

    // Binds the node's port on every IPv4 address and receives from now on.
    // A bind that fails is reported to the client from the event loop.
    UDPnotifier(UDPnotifierClient* notifierClient, QZnode& node);
    ~UDPnotifier() override;
    UDPnotifier(const UDPnotifier&) = delete;
    UDPnotifier& operator=(const UDPnotifier&) = delete;

    void sendHello();
    // A hello while the node looks for a person whom a delivery found
    // nowhere: every node that hears it pings this one (a peer on record at
    // the address as a known person, another as a newcomer), so a person who
    // moved answers from the new address, for the move rule to judge; it is
    // the hello of every build. At most one every sourceQuietMilliseconds,
    // which is as often as a peer hears one source.
    void sendSeekingHello();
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
    // When each source was last heard, for one command.
    struct HeardSources {
        std::map<std::string, std::int64_t> last;
        // When the sources quiet again were last dropped.
        std::int64_t lastSweep = 0;
    };
    // True when source may be heard now for the command of heard: it was
    // not heard within sourceQuietMilliseconds, and there is room to note it.
    bool isQuiet(HeardSources& heard, const std::string& source);
    void noteHeard(HeardSources& heard, const std::string& source);
    // Hand a hello or a bye to the presence and log what it came to; false
    // when it was no news (the node's own name).
    bool takeHello(const helloPacket& packet, const std::string& address);
    bool takeBye(const std::string& name, const std::string& address);
    // The bye of name from address, heard within its source's quiet time,
    // waits until that ends; one per source, the last.
    void holdBye(const std::string& name, const std::string& address);
    // Sets the timer for the first held bye due.
    void takeHeldByesLater();
    void takeHeldByes();

    UDPnotifierClient* client;
    QZnode& sender;
    std::unique_ptr<QUdpSocket> socket_;
    // Takes up the datagrams left over from a turn, after the other events.
    std::unique_ptr<QTimer> resume_;
    HeardSources hellos_;
    HeardSources byes_;
    // Source address -> the name of the last bye held from it; only sources
    // that byes_ remembers, so at most maxSources.
    std::map<std::string, std::string> heldByes_;
    Timer byesLater_;
    // When the last seeking hello went; none yet while negative.
    std::int64_t lastSeekingHello_ = -1;
};

} // namespace velloq
