/*
 * Broadcasts the node's hello and bye and passes those it hears to the node's presence, which
 * decides what they mean. A datagram runs from the socket through Event_DataAvailable to
 * handleData, which checks its command, subnet, packet and source's quiet time before takeHello or
 * takeBye acts. Hellos and byes keep separate tables of when a source was last heard. A bye that
 * comes too early is held and taken by a timer later. Taking either may close the socket, so the
 * loops look at socket_ again before going on; once closed, a notifier does not open again.
 */
#include "discovery/udpnotifier.h"

#include "destinations/hellopacket.h"
#include "discovery/attachedsubnets.h"
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/ipv4address.h"
#include "platform/text.h"
#include "transport/peerpresence.h"
#include "transport/qznode.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

namespace velloq {
namespace {

// A datagram longer than this holds no packet a node would send.
constexpr qint64 maxDatagram = 4096;

// The notifier's lines have always gone under this spelling: a search of the
// logs of any run finds them by it.
const char* const logSource = "UDPnotifer";

} // namespace

UDPnotifier::UDPnotifier(UDPnotifierClient* notifierClient, QZnode& node)
    : client(notifierClient)
    , sender(node)
    , socket_(std::make_unique<QUdpSocket>())
    , resume_(std::make_unique<QTimer>())
    , byesLater_(betaStuff::atEdge("UDPnotifier.takeHeldByes", [this] { takeHeldByes(); }))
{
    // A single shot of 0 milliseconds fires when the event loop comes round again, which lets
    // other events run between two turns of reading.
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
    // A second close, such as the destructor's after an explicit one, finds no socket and does
    // nothing.
    if (!socket_)
        return;
    // Both timers are stopped and the signals cut before the socket goes, so that neither reads
    // nor held byes are started afterwards.
    resume_->stop();
    byesLater_.setMode(Timer::Off);
    heldByes_.clear();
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
    // A negative time means that no seeking hello was sent yet. The limit holds for all persons
    // sought together, since one hello asks every node; a plain sendHello is neither held back nor
    // counted.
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
    // The command ends at the first line break, where handleData splits the datagram again.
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
        QZstuff::QZNlog(sender.log(), 6, logSource, "no broadcast address for sending " + command);
        return;
    }
    const std::string data = buildDataPacket(command);
    socket_->writeDatagram(data.data(), static_cast<qint64>(data.size()), QHostAddress(QString::fromStdString(target)),
                           static_cast<quint16>(sender.port()));
    QZstuff::QZNlog(sender.log(), 6, logSource, "sending " + command + " to  " + target);
}

void UDPnotifier::Event_DataAvailable()
{
    // handleData may close the socket (the list's status clients run inside it).
    for (int taken = 0; socket_ && socket_->hasPendingDatagrams(); ++taken) {
        // Ends the turn after datagramsPerTurn datagrams, skipped ones included, so that a flood
        // cannot hold up the event loop; the timer takes up the rest.
        if (taken == datagramsPerTurn) {
            resume_->start();
            return;
        }
        // Qt discards whatever of a datagram goes beyond the given size.
        const QNetworkDatagram datagram = socket_->receiveDatagram(maxDatagram);
        const QByteArray payload = datagram.data();
        bool isIPv4 = false;
        const quint32 source = datagram.senderAddress().toIPv4Address(&isIPv4);
        // Also skips a failed read, whose sender address is empty.
        if (!isIPv4)
            continue;
        handleData(std::string(payload.constData(), static_cast<std::size_t>(payload.size())), ipv4::toText(source),
                   static_cast<std::uint32_t>(std::max(0u, datagram.interfaceIndex())));
    }
}

void UDPnotifier::Event_Error()
{
    // The signal is queued, so close may have let go of the socket before the call arrives.
    if (!socket_)
        return;
    const std::int32_t code = static_cast<std::int32_t>(socket_->error());
    QZstuff::QZNlog(sender.log(), 3, logSource, "error: " + std::to_string(code));
    if (client)
        client->UDPerror(code);
}

// Tells whether a source may be heard now, without recording it; noteHeard does that once the
// datagram proved to be news. A source last heard at 10000 may be heard again from 10000 +
// sourceQuietMilliseconds on.
bool UDPnotifier::isQuiet(HeardSources& heard, const std::string& source)
{
    const std::int64_t now = Clock::current().milliseconds();
    auto& last = heard.last;
    if (const auto found = last.find(source); found != last.end())
        return now - found->second >= sourceQuietMilliseconds;
    // With a full table an unknown source is turned away unless a sweep makes room, while known
    // ones go on as before. Sweeps are spaced by sweepMilliseconds, so a stream of new addresses
    // does not cause a pass over the whole table for every datagram.
    if (last.size() >= maxSources) {
        if (now - heard.lastSweep >= sweepMilliseconds) {
            std::erase_if(last, [now](const auto& entry) { return now - entry.second >= sourceQuietMilliseconds; });
            heard.lastSweep = now;
        }
        return last.size() < maxSources;
    }
    return true;
}

void UDPnotifier::noteHeard(HeardSources& heard, const std::string& source)
{
    heard.last[source] = Clock::current().milliseconds();
}

void UDPnotifier::handleData(const std::string& data, const std::string& address, std::uint32_t interfaceIndex)
{
    try {
        // In "bye" followed by the line break, lineEnd is 3 and the packet begins at 5. Data
        // without a line break is dropped silently.
        const std::size_t lineEnd = data.find("\r\n");
        if (lineEnd == std::string::npos)
            return;
        const std::string command = data.substr(0, lineEnd);
        const bool hello = text::equalsIgnoringCase(command, "hello");
        const bool bye = text::equalsIgnoringCase(command, "bye");
        if (!hello && !bye)
            return;
        // Checked before the packet is parsed, so data from outside the attached subnets gets no
        // further than its command.
        if (!attachedSubnets::contains(address, interfaceIndex)) {
            QZstuff::QZNlog(sender.log(), 6, logSource,
                            command.substr(0, 5) + " from outside the attached subnets: " + address);
            return;
        }
        const helloPacket packet(data.substr(lineEnd + 2), sender.log());
        if (!packet.isValid || packet.name.empty()) {
            QZstuff::QZNlog(sender.log(), 6, logSource, "invalid reg packet from " + address);
            return;
        }
        // With a table for each command, a node that says bye soon after its hello is still heard.
        // A source that isQuiet refuses only because the table is full is not on record, and its
        // bye is dropped, not held.
        HeardSources& heard = hello ? hellos_ : byes_;
        if (!isQuiet(heard, address)) {
            // The last bye of a source is heard once its quiet time ends: a
            // bye made up under a person's address never hides their own.
            if (bye && heard.last.contains(address))
                holdBye(packet.name, address);
            return;
        }
        // The node's own datagrams come back: they take no turn of their
        // source, which other nodes of the machine share.
        const bool news = hello ? takeHello(packet, address) : takeBye(packet.name, address);
        if (news)
            noteHeard(heard, address);
    } catch (const RuntimeException& e) {
        // What a peer sends ends here with a log line, never in a quit.
        QZstuff::QZNlog(sender.log(), 3, "UDPnotifier.handleData", std::string("failed: ") + e.what());
    }
}

bool UDPnotifier::takeHello(const helloPacket& packet, const std::string& address)
{
    // The presence judges the hello; an empty ping text means there is nothing to log, which is
    // separate from whether it was news.
    const AnnouncementTaken taken = sender.presence().announced(Announcement::udpHello, packet, address);
    if (!taken.ping.empty())
        QZstuff::QZNlog(sender.log(), 6, taken.ping + " " + logSource,
                        "hello from " + packet.name + "(" + address + ")");
    return taken.news;
}

// Returns whether the bye uses up its source's turn. One that is ignored for its address does so
// too, which also limits how often its log line is written.
bool UDPnotifier::takeBye(const std::string& name, const std::string& address)
{
    const std::string what = "bye from " + name + "(" + address + ")";
    switch (sender.presence().left(Leaving::udpBye, name, address)) {
    case LeavingTaken::notNews: return false;
    case LeavingTaken::notOnRecordThere:
        QZstuff::QZNlog(sender.log(), 6, logSource, what + " ignored: not the address on record");
        return true;
    case LeavingTaken::offLine:
    case LeavingTaken::checked: QZstuff::QZNlog(sender.log(), 6, logSource, what); return true;
    }
    return true;
}

void UDPnotifier::holdBye(const std::string& name, const std::string& address)
{
    // One bye is held for each address, and a later one replaces it: after byes for two names from
    // the same address, the second name remains.
    heldByes_[address] = name;
    // A running timer is left alone: when it fires, takeHeldByes goes through all that is held and
    // arms it again for the rest.
    if (byesLater_.mode() == Timer::Off)
        takeHeldByesLater();
}

void UDPnotifier::takeHeldByesLater()
{
    std::int64_t next = -1;
    for (const auto& [address, name] : heldByes_) {
        const auto found = byes_.last.find(address);
        // A source no longer in the table has no quiet time left, so its bye is due at once.
        const std::int64_t due = found == byes_.last.end() ? 0 : found->second + sourceQuietMilliseconds;
        if (next < 0 || due < next)
            next = due;
    }
    if (next < 0)
        return;
    const std::int64_t now = Clock::current().milliseconds();
    // If the earliest source was heard at 10000 and it is now 10400, the period is
    // sourceQuietMilliseconds less 400. An overdue bye would give a negative period, hence the
    // floor of 0.
    byesLater_.setPeriod(static_cast<int>(std::max<std::int64_t>(next - now, 0)));
    byesLater_.setMode(Timer::Single);
}

void UDPnotifier::takeHeldByes()
{
    // takeBye may close the socket (the list's status clients run inside it).
    std::vector<std::pair<std::string, std::string>> due;
    // The due byes are moved to a list of their own first, because a close during takeBye clears
    // heldByes_ and would invalidate an iteration over it.
    for (auto held = heldByes_.begin(); held != heldByes_.end();) {
        if (isQuiet(byes_, held->first)) {
            due.emplace_back(held->first, held->second);
            held = heldByes_.erase(held);
        } else {
            ++held;
        }
    }
    for (const auto& [address, name] : due) {
        if (!socket_)
            return;
        // Caught for each bye, so that one failure does not lose the others already taken out of
        // heldByes_.
        try {
            if (takeBye(name, address))
                noteHeard(byes_, address);
        } catch (const RuntimeException& e) {
            // What a peer sends ends here with a log line, never in a quit.
            QZstuff::QZNlog(sender.log(), 3, "UDPnotifier.takeHeldByes", std::string("failed: ") + e.what());
        }
    }
    // Arms the timer for byes whose source is not yet quiet; if the last takeBye closed the
    // socket, nothing is held and no timer starts.
    takeHeldByesLater();
}

} // namespace velloq
