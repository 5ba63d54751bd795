#include "discovery/udpnotifier.h"

#include "destinations/hellopacket.h"
#include "destinations/qzdestinationlist.h"
#include "destinations/tcpipdestinfo.h"
#include "discovery/attachedsubnets.h"
#include "foundation/qzstuff.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/ipv4address.h"
#include "platform/text.h"
#include "transport/proofchecks.h"
#include "transport/qznode.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

namespace velloq {
namespace {

// A datagram longer than this holds no packet a node would send.
constexpr qint64 maxDatagram = 4096;

} // namespace

UDPnotifier::UDPnotifier(UDPnotifierClient* notifierClient, QZnode& node)
    : client(notifierClient)
    , sender(node)
    , socket_(std::make_unique<QUdpSocket>())
    , resume_(std::make_unique<QTimer>())
{
    resume_->setSingleShot(true);
    resume_->setInterval(0);
    QObject::connect(resume_.get(), &QTimer::timeout, [this] { Event_DataAvailable(); });
    // Queued, so that an error never reaches the client from inside a
    // call it made, the constructor included.
    QObject::connect(socket_.get(), &QUdpSocket::readyRead, [this] { Event_DataAvailable(); });
    QObject::connect(
        socket_.get(), &QUdpSocket::errorOccurred, socket_.get(), [this] { Event_Error(); }, Qt::QueuedConnection);
    // Every node of a machine may share the port: broadcasts reach them all.
    socket_->bind(QHostAddress::AnyIPv4, static_cast<quint16>(sender.port()),
                  QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
}

UDPnotifier::~UDPnotifier()
{
    close();
}

void UDPnotifier::close()
{
    if (!socket_)
        return;
    resume_->stop();
    socket_->disconnect();
    socket_->close();
    // The socket may be the one whose signal is being delivered now.
    socket_.release()->deleteLater();
}

bool UDPnotifier::isOpen() const
{
    return socket_ && socket_->state() == QAbstractSocket::BoundState;
}

void UDPnotifier::sendHello()
{
    sendPacket("hello");
}

void UDPnotifier::sendSeekingHello()
{
    const std::int64_t now = Clock::current().milliseconds();
    if (lastSeekingHello_ >= 0 && now - lastSeekingHello_ < sourceQuietMilliseconds)
        return;
    lastSeekingHello_ = now;
    sendHello();
}

void UDPnotifier::sendGoodbye()
{
    sendPacket("bye");
}

std::string UDPnotifier::buildDataPacket(const std::string& command)
{
    return command + "\r\n" + helloPacket(sender).packet;
}

std::string UDPnotifier::broadcastAddress() const
{
    const std::string own = sender.localAddress().empty() ? ipv4::primaryAddress() : sender.localAddress();
    const QHostAddress address(QString::fromStdString(own));
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            if (entry.ip() == address && !entry.broadcast().isNull())
                return entry.broadcast().toString().toStdString();
    return {};
}

void UDPnotifier::sendPacket(const std::string& command)
{
    if (!socket_)
        return;
    const std::string target = broadcastAddress();
    if (target.empty()) {
        QZstuff::QZNlog(sender.log(), 6, "UDPnotifer", "no broadcast address for sending " + command);
        return;
    }
    const std::string data = buildDataPacket(command);
    socket_->writeDatagram(data.data(), static_cast<qint64>(data.size()), QHostAddress(QString::fromStdString(target)),
                           static_cast<quint16>(sender.port()));
    QZstuff::QZNlog(sender.log(), 6, "UDPnotifer", "sending " + command + " to  " + target);
}

void UDPnotifier::Event_DataAvailable()
{
    // handleData may close the socket (the list's status clients run inside it).
    for (int taken = 0; socket_ && socket_->hasPendingDatagrams(); ++taken) {
        if (taken == datagramsPerTurn) {
            resume_->start();
            return;
        }
        const QNetworkDatagram datagram = socket_->receiveDatagram(maxDatagram);
        const QByteArray payload = datagram.data();
        bool isIPv4 = false;
        const quint32 source = datagram.senderAddress().toIPv4Address(&isIPv4);
        if (!isIPv4)
            continue;
        handleData(std::string(payload.constData(), static_cast<std::size_t>(payload.size())), ipv4::toText(source),
                   static_cast<std::uint32_t>(std::max(0u, datagram.interfaceIndex())));
    }
}

void UDPnotifier::Event_Error()
{
    if (!socket_)
        return;
    const std::int32_t code = static_cast<std::int32_t>(socket_->error());
    QZstuff::QZNlog(sender.log(), 3, "UDPnotifer", "error: " + std::to_string(code));
    if (client)
        client->UDPerror(code);
}

bool UDPnotifier::heardRecently(HeardSources& heard, const std::string& source)
{
    const std::int64_t now = Clock::current().milliseconds();
    auto& last = heard.last;
    if (const auto found = last.find(source); found != last.end() && now - found->second < sourceQuietMilliseconds)
        return true;
    if (last.size() >= maxSources && !last.contains(source)) {
        if (now - heard.lastSweep >= sweepMilliseconds) {
            std::erase_if(last, [now](const auto& entry) { return now - entry.second >= sourceQuietMilliseconds; });
            heard.lastSweep = now;
        }
        if (last.size() >= maxSources)
            return true;
    }
    last[source] = now;
    return false;
}

bool UDPnotifier::mayPingNewcomer(const std::string& address)
{
    const bool refusedBefore = newcomerPings_.refusing();
    if (newcomerPings_.take())
        return true;
    // The first refusal of a run alone: the run itself would fill the log.
    if (!refusedBefore)
        QZstuff::QZNlog(sender.log(), 3, "UDPnotifer",
                        std::to_string(maxNewcomerPingsPerMinute)
                            + " addresses not on record were pinged within the last minute; " + address
                            + " and the next ones are not");
    return false;
}

void UDPnotifier::pingBack(const std::string& what, const std::string& address)
{
    std::string label;
    sender.sending().sendPing(address, 0, label);
    QZstuff::QZNlog(sender.log(), 6, label + " UDPnotifer", what);
}

void UDPnotifier::handleData(const std::string& data, const std::string& address, std::uint32_t interfaceIndex)
{
    try {
        const std::size_t lineEnd = data.find("\r\n");
        if (lineEnd == std::string::npos)
            return;
        const std::string command = data.substr(0, lineEnd);
        const bool hello = text::equalsIgnoringCase(command, "hello");
        const bool bye = text::equalsIgnoringCase(command, "bye");
        if (!hello && !bye)
            return;
        if (!attachedSubnets::contains(address, interfaceIndex)) {
            QZstuff::QZNlog(sender.log(), 6, "UDPnotifer",
                            command.substr(0, 5) + " from outside the attached subnets: " + address);
            return;
        }
        const helloPacket packet(data.substr(lineEnd + 2), sender.log());
        if (!packet.isValid || packet.name.empty()) {
            QZstuff::QZNlog(sender.log(), 6, "UDPnotifer", "invalid reg packet from " + address);
            return;
        }
        if (text::equalsIgnoringCase(packet.name, sender.myname()) || !sender.destinations())
            return;
        if (heardRecently(hello ? hellos_ : byes_, address))
            return;
        const std::string recorded = sender.moves().recordedAddress(packet.name);
        const bool atRecordedAddress = !recorded.empty() && recorded == address;
        const std::string what = (hello ? "hello" : "bye") + std::string(" from ") + packet.name + "(" + address + ")";
        if (hello) {
            // Where to look for the person should mail find nobody at the
            // address on record.
            sender.presence().heardAt(packet.name, address);
            // Nobody new, nobody moved and nobody whose pings are refused for
            // another password is on-line by a datagram: the ping decides.
            // Under the password a datagram writes nothing, flags and all:
            // the proven answer does.
            if (atRecordedAddress && !sender.destinations()->otherPasswordMarks().usesOtherPassword(packet.name)) {
                if (const auto trusted = ProofChecks::withoutPassword(sender.networkCipher(), packet.name, address)) {
                    sender.destinations()->addTCPIP(packet, address, true, *trusted);
                    sender.destinations()->save();
                }
            } else if (!mayPingNewcomer(address)) {
                return;
            }
            pingBack(what, address);
            return;
        }
        if (!atRecordedAddress) {
            QZstuff::QZNlog(sender.log(), 6, "UDPnotifer", what + " ignored: not the address on record");
            return;
        }
        QZstuff::QZNlog(sender.log(), 6, "UDPnotifer", what);
        sender.presence().checkPresence(packet.name);
    } catch (const RuntimeException& e) {
        // What a peer sends ends here with a log line, never in a quit.
        QZstuff::QZNlog(sender.log(), 3, "UDPnotifier.handleData", std::string("failed: ") + e.what());
    }
}

} // namespace velloq
