/*
 * Drives one node from text commands and prints what happens to it as event lines, so that a test
 * can steer the node and watch it. The constructor puts the clock in place, turns the options into
 * settings and builds the running node; start() then listens and announces readiness from the
 * event loop. command() checks the verb and the number of fields and hands the line to one method,
 * which acts on the node and mostly answers at once. Work that ends later is reported by the
 * node's callbacks, or by timers that poll when no callback tells of it. quit() says goodbye,
 * waits a bounded time for sends to end, and only then closes the node.
 */
#include "runnernode.h"

#include "attachments/macbinarystream.h"
#include "attachments/qzattacher.h"
#include "destinations/destinationqueries.h"
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/list.h"
#include "foundation/listutilities.h"
#include "foundation/qzstuff.h"
#include "foundation/systemalerts.h"
#include "messages/messagekeys.h"
#include "messages/qzmessage.h"
#include "messenger/controlmail.h"
#include "platform/folderitem.h"
#include "platform/growingfile.h"
#include "platform/threads.h"
#include "transport/kw5listener.h"
#include "transport/proofchecks.h"
#include "transport/qzconn.h"
#include "transport/qzreceiveconn.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUdpSocket>

#include <system_error>

namespace velloq::noderunner {
namespace {

// Serves both as this node's own version and as the version recorded for people added with "know".
const std::string runnerVersion = "1.0";

// Prints "bundle-half id" once the growing bundle holds half its bytes, and
// "bundle-whole id" once it is whole, each from inside the write that got it
// there, before the writer goes on.
void followBundle(const GrowingFileRef& bundle, const std::string& id, bool halfTold = false)
{
    // Only a weak pointer is captured, because a bundle holding a callback that owned the bundle
    // would never be freed. While the bundle grows, each call registers a successor that carries
    // the half flag on, so this relies on one registration serving for one change; otherwise the
    // callbacks would multiply.
    bundle->whenChanged([weak = std::weak_ptr<GrowingFile>(bundle), id, halfTold] {
        const GrowingFileRef growing = weak.lock();
        if (!growing)
            return;
        // Doubling the written count avoids rounding the length down: of 5 bytes, 2 written give 4
        // and are not half, 3 give 6 and are. A bundle that becomes whole in a single write prints
        // both lines, half first.
        const bool half = growing->written() * 2 >= growing->length();
        if (half && !halfTold)
            emitLine({"bundle-half", id});
        // Any state other than growing or whole ends the following without a line.
        if (growing->state() == GrowingFile::State::Growing)
            followBundle(growing, id, half);
        else if (growing->state() == GrowingFile::State::Whole)
            emitLine({"bundle-whole", id});
    });
}

} // namespace

// The node reached at a second address too, as a machine on two networks is:
// what arrives there is the node's like anything else.
class SecondAddress : public listenerClient, public std::enable_shared_from_this<SecondAddress> {
public:
    explicit SecondAddress(QZnode& node)
        : node_(node)
    {
    }
    ~SecondAddress() override
    {
        // The listener is let go before the connections it brought in are aborted.
        listener_.reset();
        abortLiveConnections(*receiveQ_);
    }

    // Needs an object already owned by a shared_ptr, since weak_from_this() yields an empty
    // pointer inside the constructor. That is why listening is a step of its own after
    // make_shared.
    void listen(std::int32_t port, const std::string& address)
    {
        listener_ = KW5listener::make(weak_from_this(), port, address, node_.log());
    }
    void stop()
    {
        // Closes the door to new arrivals only; connections already open stay until the destructor
        // aborts them. The listener is kept, so a "leave-second-address" followed by "quit" calls
        // its stop() twice.
        if (listener_)
            listener_->stop();
    }

    void listenerClose() override {}
    void listenerBound() override {}
    // The connection goes into this object's own dictionary, the one the destructor aborts, but
    // works for the same node as the first address.
    void listenerNewConnection(const endpointRef& e) override { QZreceiveConn::make(e, receiveQ_, node_); }
    void listenerError(std::int32_t code, const std::shared_ptr<listener>&) override
    {
        // Prints the same event as the node's own listening failure but leaves listenFailed_
        // alone, so "ready" still follows if only the second address failed.
        emitLine({"listen-error", std::to_string(code)});
    }

private:
    // A plain reference: the node has to outlive this object and the connections made through it.
    QZnode& node_;
    DictionaryRef receiveQ_ = std::make_shared<Dictionary>();
    std::shared_ptr<KW5listener> listener_;
};

namespace {

// The system's clock, a number of seconds ahead.
class AheadClock : public SystemClock {
public:
    explicit AheadClock(double seconds)
        : seconds_(seconds)
    {
    }
    // Runs on with the system's clock at a fixed distance, unlike the manual clock, which moves
    // only when told to.
    double now() const override { return SystemClock::now() + seconds_; }

private:
    double seconds_;
};

} // namespace

RunnerNode::RunnerNode(const RunnerOptions& options)
    : options_(options)
    , application_(options.logLevel)
{
    // The clock is made current before the node is built, so that the node already starts up in
    // the test's time. A manual clock wins over a merely shifted one and takes the shift as its
    // starting point: with clockAhead 3600 it stands one hour ahead until "advance" moves it.
    if (options_.manualClock) {
        clock_ = std::make_unique<ManualClock>(SystemClock().now() + options_.clockAhead);
        Clock::setCurrent(clock_.get());
    } else if (options_.clockAhead != 0) {
        aheadClock_ = std::make_unique<AheadClock>(options_.clockAhead);
        Clock::setCurrent(aheadClock_.get());
    }

    macBinaryPlugin::loadFromInstall(application_.theLog());
    NodeSettings settings;
    settings.name = options_.name;
    settings.version = runnerVersion;
    settings.dataFolder = FolderItem(options_.dataFolder);
    settings.port = options_.port;
    // With everyAddress the setting keeps its default, and options_.address is then used only in
    // the "ready" line.
    if (!options_.everyAddress)
        settings.address = options_.address;
    // A password keys the node and is required; without one the node
    // refuses enciphered arrivals.
    settings.password = options_.password;
    settings.compress = options_.compress;
    // The option counts in millions of bits: 8 becomes 8,000,000 bits per second.
    settings.linkBitsPerSecond = options_.linkMbps * 1'000'000;
    settings.server = options_.server;
    settings.udp = options_.udp;
    settings.bonjour = options_.bonjour;
    using Messenger = NodeSettings::Messenger;
    // The order decides when several options are set. A return time of zero or less means no
    // messenger at all, whatever the other two say, and appMessenger wins over serverMessenger.
    if (options_.messengerReturnAfter <= 0)
        settings.messenger = Messenger::none;
    else if (options_.appMessenger)
        settings.messenger = Messenger::user;
    else if (options_.serverMessenger)
        settings.messenger = Messenger::relaying;
    else
        settings.messenger = Messenger::engine;
    settings.returnAfter = options_.messengerReturnAfter;
    settings.routing = options_.routing;
    settings.directToServer = options_.directToServer;
    // The folder is captured by value and returned whatever the argument, so everything saved
    // automatically goes to one place.
    if (!options_.autoSave.empty())
        settings.autoSaveFolder = [folder = options_.autoSave](const std::string&) { return folder; };
    settings.log = application_.theLog();
    settings.roomCheck = options_.roomCheck;
    settings.arrivalRecord = options_.arrivalRecord;
    // The node receives this object as its client while running_ is still null, because the
    // assignment happens after the construction. A callback that can come during start-up must
    // therefore test running_ before it uses parts(), as envelopeFiled() does.
    running_ = std::make_unique<RunningNode>(std::move(settings), *this);
    running_->offerKeptItems();

    // Real time, as for the goodbyes: a manual clock stands still until the
    // test moves it.
    settleWatch_.setInterval(10);
    // Looks every 10 milliseconds and stops itself before printing, so one "settle" that had to
    // wait gets one answer.
    QObject::connect(&settleWatch_, &QTimer::timeout, [this] {
        if (busy())
            return;
        settleWatch_.stop();
        emitLine({"settled", "busy"});
    });
    goodbyeWatch_.setInterval(20);
    // Whichever comes first ends the wait: no send under way any more, or the time limit that
    // quit() worked out.
    QObject::connect(&goodbyeWatch_, &QTimer::timeout, [this] {
        if (!running_->sendsUnderWay() || goodbyeTime_.elapsed() > goodbyeWaitMilliseconds_)
            finishQuit();
    });
}

RunnerNode::~RunnerNode() = default;

void RunnerNode::start()
{
    running_->startListening();
    if (!options_.secondAddress.empty()) {
        secondAddress_ = std::make_shared<SecondAddress>(node());
        secondAddress_->listen(options_.port, options_.secondAddress);
    }
    // A failure to listen is queued before this.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this] {
            // listenFailed() has set the flag by now if the port could not be opened. The starting
            // program then sees "listen-error" and no "ready".
            if (listenFailed_)
                return;
            // Printed before "ready", so that a test waiting for "ready" has already read the
            // Bonjour state.
            if (options_.bonjour) {
                const QZbonjourHandler* bonjour = parts().server().runningBonjourHandler();
                emitLine({"bonjour", bonjour && bonjour->browser ? "browsing" : "not-browsing"});
            }
            emitLine({"ready", options_.address, std::to_string(options_.port)});
        },
        Qt::QueuedConnection);
}

// The number of fields is part of the match, so a known verb with too few or too many is reported
// as an unknown command, as are "advance" without a manual clock and "mail" without a messenger
// engine. Once quitting has begun, lines are dropped without an answer.
void RunnerNode::command(const std::string& line)
{
    if (quitting_ || line.empty())
        return;
    const std::vector<std::string> fields = splitFields(line);
    const std::string& verb = fields.front();
    if ((verb == "know" && fields.size() >= 3 && fields.size() <= 5) || (verb == "know-off-line" && fields.size() == 3))
        know(fields);
    else if (verb == "ping" && fields.size() == 2)
        ping(fields);
    else if (verb == "send" && (fields.size() == 4 || fields.size() == 5))
        send(fields);
    else if (verb == "advance" && fields.size() == 2 && clock_)
        advance(fields);
    else if (verb == "settle" && fields.size() == 1)
        settle();
    else if (verb == "attach" && fields.size() >= 5)
        attach(fields);
    else if (verb == "mail" && fields.size() >= 5 && parts().engine())
        mail(fields);
    else if (verb == "attach-as" && fields.size() >= 6)
        attach({fields.begin() + 1, fields.end()}, fields[1]);
    else if (verb == "bye" && fields.size() == 1)
        node().sending().sendGoodBye(false);
    else if (verb == "delname" && fields.size() == 2)
        node().sending().sendDeleteName(fields[1]);
    else if (verb == "person" && fields.size() == 2)
        person(fields[1]);
    else if ((verb == "rename" && fields.size() == 3) || (verb == "delete" && fields.size() >= 2)
             || (verb == "push" && fields.size() == 1) || (verb == "scanned" && fields.size() == 1))
        controlCommand(fields);
    else if (verb == "hello" || verb == "hello-to" || verb == "udp-bye" || verb == "bonjour-close"
             || verb == "bonjour-register" || (verb == "password" && fields.size() <= 2)
             || (verb == "leave-second-address" && fields.size() == 1))
        discoveryCommand(fields);
    else if ((verb == "set-port" || verb == "set-server") && fields.size() == 2)
        settingCommand(fields);
    else if (verb == "quit" && fields.size() == 1)
        quit([] { QCoreApplication::exit(0); });
    else
        emitLine({"error", "unknown command: " + line});
}

// Each branch asks for the object it needs along with the verb. If the notifier, the Bonjour
// handler or the second address does not exist, the chain falls through to "cannot" and no "done"
// is printed.
void RunnerNode::discoveryCommand(const std::vector<std::string>& fields)
{
    const std::string& verb = fields.front();
    UDPnotifier* notifier = parts().server().scanUDPnotifier();
    QZbonjourHandler* bonjour = parts().server().scanBonjourHandler();
    if (verb == "bonjour-close" && bonjour) {
        bonjour->close();
    } else if (verb == "bonjour-register" && bonjour) {
        parts().server().registerBonjour();
    } else if (verb == "hello" && notifier) {
        // Without a number one hello goes out. Text that is not a number counts as 0, which sends
        // nothing and still answers "done".
        const int count = fields.size() > 1 ? std::atoi(fields[1].c_str()) : 1;
        for (int i = 0; i < count; ++i)
            notifier->sendHello();
    } else if (verb == "hello-to" && notifier && fields.size() == 2) {
        // From a socket of its own: the notifier only broadcasts.
        QUdpSocket socket;
        const std::string data = notifier->buildDataPacket("hello");
        socket.writeDatagram(data.data(), static_cast<qint64>(data.size()),
                             QHostAddress(QString::fromStdString(fields[1])), static_cast<quint16>(options_.port));
    } else if (verb == "udp-bye" && notifier) {
        notifier->sendGoodbye();
    } else if (verb == "password") {
        running_->changes().rekey(fields.size() > 1 ? fields[1] : std::string());
    } else if (verb == "leave-second-address" && secondAddress_) {
        secondAddress_->stop();
    } else {
        emitLine({"error", "cannot: " + verb});
        return;
    }
    emitLine({"done", verb});
}

void RunnerNode::settingCommand(const std::vector<std::string>& fields)
{
    const std::string& verb = fields.front();
    // For "set-server" only the exact text "1" switches the server on; anything else switches it
    // off.
    if (verb == "set-port")
        running_->changes().setPort(std::atoi(fields[1].c_str()));
    else
        running_->changes().setServer(fields[1] == "1");
    emitLine({"done", verb});
}

// All these verbs need the server messenger, and without one they answer "cannot". command()
// admits just four verbs here, so the last branch is "push".
void RunnerNode::controlCommand(const std::vector<std::string>& fields)
{
    QZmessengerServer* const server = parts().serverMessenger();
    const std::string& verb = fields.front();
    if (!server) {
        emitLine({"error", "cannot: " + verb});
        return;
    }
    if (verb == "rename") {
        running_->changes().renameUser(fields[1], fields[2]);
    } else if (verb == "delete") {
        // The names a person deleted from the list.
        auto names = std::make_shared<list>();
        // All the names travel in one list and one announcement: a "delete" with two names makes
        // one call, not two.
        for (std::size_t i = 1; i < fields.size(); ++i)
            names->append(fields[i]);
        running_->announceDeletions(names);
    } else if (verb == "scanned") {
        // A scan's start and end, without a scan.
        server->engine().scans().QZnetworkScannerScanning();
        server->engine().scans().QZnetworkScannerFinished();
    } else {
        server->controlMail().nameLists().sendEntireNameList(false, "");
    }
    emitLine({"done", verb});
}

// A person who is unknown, or has no TCPIPdest, is answered with the name alone, which a test can
// tell from the seven fields of a full answer.
void RunnerNode::person(const std::string& name)
{
    const QZdestinationRef record = getPublicDest(*node().destinations(), name);
    if (!record || !record->TCPIPdest) {
        emitLine({"person", name});
        return;
    }
    // The list below holds views, not copies. The status is kept in a local so that its view is
    // still valid when emitLine() reads it.
    const std::string status = record->getStatus();
    std::vector<std::string_view> fields{
        "person", name, record->TCPIPdest->ipAddr, status, record->platform, record->version, record->flags};
    // An optional eighth field, present only when the mark is set.
    if (node().destinations()->otherPasswordMarks().usesOtherPassword(name))
        fields.push_back("other-password");
    emitLine(fields);
}

// The fields are the name, the address, then optionally the platform and the flags. A missing
// platform becomes this program's own and missing flags become empty. "know-off-line" takes no
// optional fields and records the person as not on-line.
void RunnerNode::know(const std::vector<std::string>& fields)
{
    const std::string platform = fields.size() >= 4 ? fields[3] : QZstuff::QZNplatform;
    const std::string flags = fields.size() == 5 ? fields[4] : std::string();
    const bool onLine = fields[0] == "know";
    // The user's own act: whoever answers there under the name is theirs.
    node().destinations()->addTCPIP(fields[1], fields[2], onLine, platform, runnerVersion, flags, true,
                                    ProofChecks::userVouches(fields[1], fields[2]));
    emitLine({"known", fields[1]});
}

void RunnerNode::ping(const std::vector<std::string>& fields)
{
    const std::string ip = fields[1];
    // Each ping gets a batch number of its own, so pings running at the same time, even to one
    // address, are watched apart.
    const std::int32_t batch = ++lastPingBatch_;
    std::string label;
    node().sending().sendPing(ip, batch, label);
    // The node tells nobody when a ping ends: it leaves the batch.
    auto watch = std::make_unique<QTimer>();
    QTimer* timer = watch.get();
    // Fires every 10 milliseconds until the batch is empty, then reports the name found at the
    // address, or an empty one if nobody is available there. The timer only stops itself and is
    // not destroyed here, as this code runs from its own signal.
    QObject::connect(timer, &QTimer::timeout, [this, timer, ip, batch] {
        if (node().sending().batchCount(batch) > 0)
            return;
        timer->stop();
        emitLine({"pinged", ip, availableNameAt(ip)});
    });
    timer->start(10);
    // The vector owns the timer; moving the unique_ptr leaves the raw pointer captured above
    // valid.
    pingWatches_.push_back(std::move(watch));
}

// There are two roads. With a messenger engine the text is handed over for it to send, and an
// optional fifth field is not used. Without one the message is built here and sent directly, and
// the fifth field is the path of a ready bundle.
void RunnerNode::send(const std::vector<std::string>& fields)
{
    const std::string& id = fields[1];
    const std::string& names = fields[2];
    if (QZmessenger* messenger = parts().engine()) {
        auto extras = std::make_shared<Dictionary>();
        extras->setValue(messageKey::OXtype, options_.appMessenger ? messageKind::message : messageKind::mail);
        messenger->sendAsync(id, fields[3], listUtilities::splitList(names, ";"), nullptr, nullptr, extras, 0);
        return;
    }
    auto message = std::make_shared<QZmessage>("msg", node(), names);
    message->set(messageKey::id, id);
    message->set(messageKey::text, fields[3]);
    if (fields.size() == 5) {
        // The bundle's bare file name goes in as text for the receiver to read, and the file
        // itself as an object under a second key.
        const std::filesystem::path bundle = fields[4];
        message->set(messageKey::attachmentNames, bundle.filename().string());
        message->set(messageKey::encs, std::make_shared<FolderItem>(bundle));
    }
    // Passing this object as the client is what brings the "started" and "finished" lines.
    node().sending().sendMessage(message, listUtilities::splitList(names, ";"), nullptr, this);
}

void RunnerNode::advance(const std::vector<std::string>& fields)
{
    // Relies on command() having checked that clock_ exists; without a manual clock it is null.
    clock_->advance(std::atoll(fields[1].c_str()));
    emitLine({"advanced", fields[1]});
}

// The answer tells whether there was anything to wait for: "idle" if the node was already quiet,
// "busy" from the timer once it has become so.
void RunnerNode::settle()
{
    if (!busy()) {
        emitLine({"settled", "idle"});
        return;
    }
    settleWatch_.start();
}

// All three have to be at rest: outgoing sends, the server's incoming connections, and threads
// ready to run, which may be about to open a connection.
bool RunnerNode::busy()
{
    return node().sending().liveCount() > 0 || parts().server().receivingConnections()->count() > 0
           || Scheduler::instance().hasReady();
}

// Expects the id, the names, the text and the paths from index 4 on. For "attach-as" command()
// drops the verb, so the kind moves to index 0 and the rest fall into these same places: six
// fields become five, the last one the path.
void RunnerNode::attach(const std::vector<std::string>& fields, const std::string& kind)
{
    auto attacher = std::make_shared<QZattacher>(application_.theLog());
    attacher->setRoads(options_.roads);
    for (std::size_t i = 4; i < fields.size(); ++i)
        attacher->add(FolderItem(fields[i]));
    // Copies, because the thread may go on after command() has returned and its fields are gone.
    const std::string id = fields[1];
    const std::string names = fields[2];
    const std::string text = fields[3];
    // The bundle is written in a thread of its own, as the sender thread does.
    CooperativeThread::create([this, attacher, id, names, text, kind]() mutable {
        const listRef to = listUtilities::splitList(names, ";");
        QZmessageRef message = node().sending().makeIDMessage(id, to, text, attacher.get());
        // Let go of the items of a bundle already whole before the connection
        // opens: for a folder of many thousand files that takes seconds of
        // the event loop, and the receiver gives the sender a few seconds
        // from the connect to its first bytes.
        if (!attacher->bundlePending())
            attacher.reset();
        if (!message)
            return;
        // A plain "attach" has no kind and leaves without these two keys.
        if (!kind.empty()) {
            // As a user's send through the messenger leaves.
            message->set(messageKey::OXtype, kind);
            message->set(messageKey::orig, options_.name);
        }
        // A message without a bundle is still sent; the line only tells the test that none was
        // made.
        if (!message->defined(messageKey::encs))
            emitLine({"no-bundle", id});
        // Sending comes before finishBundle(), so that a receiver can take the first part while
        // the rest is being written. The attacher is still held here only if the bundle was
        // pending.
        node().sending().sendMessage(message, to, nullptr, this);
        // Somebody on-line takes the bundle as it is written.
        if (attacher)
            attacher->finishBundle();
    })->run();
}

// Takes the same fields as attach() but gives the attacher to the messenger, so no thread is
// started here. command() lets the verb through only when there is an engine.
void RunnerNode::mail(const std::vector<std::string>& fields)
{
    auto attacher = std::make_shared<QZattacher>(application_.theLog());
    attacher->setRoads(options_.roads);
    for (std::size_t i = 4; i < fields.size(); ++i)
        attacher->add(FolderItem(fields[i]));
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::OXtype, options_.appMessenger ? messageKind::file : messageKind::mail);
    parts().engine()->sendAsync(fields[1], fields[3], listUtilities::splitList(fields[2], ";"), nullptr, attacher,
                                extras, 0);
}

std::string RunnerNode::availableNameAt(const std::string& ip)
{
    // The node's own entry is skipped, since a runner may share the address with the one asked
    // about. The first match wins.
    for (const QZdestinationConstRef& person : getAvailableList(*node().destinations())) {
        if (person && person->TCPIPdest && person->TCPIPdest->ipAddr == ip && person->name != options_.name)
            return person->name;
    }
    return {};
}

// Only the first call counts; a later one returns early and its callback is dropped. Both flags
// are set before the goodbye, so whatever that sets off already finds the application quitting.
void RunnerNode::quit(std::function<void()> whenClosed)
{
    if (quitting_)
        return;
    quitting_ = true;
    application_.isQuitting = true;
    whenClosed_ = std::move(whenClosed);
    emitLine({"quitting"});
    // The wait allowed for the goodbyes is converted to milliseconds: 120 ticks give 120 * 1000 /
    // 60 = 2000.
    running_->sayGoodbye();
    // Ticks are sixtieths of a second.
    goodbyeWaitMilliseconds_ = running_->goodbyeWaitTicks() * 1000 / 60;
    goodbyeTime_.start();
    goodbyeWatch_.start();
}

void RunnerNode::finishQuit()
{
    // The timer stops first so that the closing cannot run twice. The second address stops before
    // the node it refers to closes. "closed" is printed before the callback, which may end the
    // event loop.
    goodbyeWatch_.stop();
    if (secondAddress_)
        secondAddress_->stop();
    running_->close();
    emitLine({"closed"});
    if (whenClosed_)
        whenClosed_();
}

void RunnerNode::nameInUse(const std::string& address)
{
    emitLine({"name-in-use", address});
}

void RunnerNode::noRoomForItems(const std::string& from, const std::string&, std::uint64_t bytes,
                                const std::string& shortage)
{
    emitLine({"no-room", from, std::to_string(bytes), shortage});
}

void RunnerNode::dataFolderBelowReserve(const std::string& from, const std::string& shortage)
{
    emitLine({"below-reserve", from, shortage});
}

void RunnerNode::personWentBack(GoingBackNotices::Kind kind, const std::string& name,
                                const GoingBackNotices::Notice& notice)
{
    using Kind = GoingBackNotices::Kind;
    // Every kind other than the first two is printed as "bound-refused", so a new kind needs a
    // case of its own here.
    const char* const kindText = kind == Kind::framingRefused    ? "framing-refused"
                                 : kind == Kind::repliesUnproven ? "replies-unproven"
                                                                 : "bound-refused";
    emitLine({"went-back", kindText, name, notice.title});
}

void RunnerNode::messageReceived(const QZmessageRef& msg, const std::string& type)
{
    emitMessage(*msg, type);
}

void RunnerNode::messageAccepted(const QZmessageRef& msg)
{
    emitMessage(*msg, msg->get(messageKey::type).textValue());
}

void RunnerNode::messageForUser(const QZmessageRef& msg)
{
    emitMessage(*msg, msg->get(messageKey::type).textValue());
}

void RunnerNode::placing(std::uint64_t length)
{
    // No bundle file is left to tell what came: its announced length does.
    emitLine({"placing", std::to_string(length)});
}

void RunnerNode::listenFailed(std::int32_t code)
{
    // Read by the function start() has queued, which then keeps back "ready".
    listenFailed_ = true;
    emitLine({"listen-error", std::to_string(code)});
}

// One message becomes a group of lines: "message", then a "bundle" or "pair" for each key in the
// message's order, then "end", up to which a reader can collect.
void RunnerNode::emitMessage(QZmessage& msg, const std::string& type)
{
    emitLine({"message", type, msg.get(messageKey::from).textValue()});
    for (const std::string& key : msg.order()) {
        const Variant value = msg.get(key);
        if (const auto file = value.objectAs<FolderItem>()) {
            // With an error code the size query does not throw. A file that cannot be measured is
            // printed with size -1, while an empty one gives 0.
            std::error_code ec;
            const auto size = std::filesystem::file_size(file->path(), ec);
            emitLine({"bundle", key, file->path().string(), ec ? "-1" : std::to_string(size)});
        } else {
            emitLine({"pair", key, value.textValue()});
        }
    }
    emitLine({"end"});
}

// Prints one "placed" for each item and then "arrived" with their number, so a test knows when it
// has them all. An empty list gives only "arrived" with 0. Every item has to be a FolderItem.
void RunnerNode::itemsArrived(const QZmessageRef& message, const listRef& items, const std::string&)
{
    const std::string id = message->get(messageKey::id).textValue();
    for (int i = 0; i < items->len(); ++i)
        emitLine({"placed", id, items->get(i).objectAs<FolderItem>()->path().string()});
    emitLine({"arrived", id, std::to_string(items->len())});
}

void RunnerNode::autoSaveFolderMade(const std::string& path)
{
    emitLine({"autosave-made", path});
}

void RunnerNode::itemKept(const attachmentsStuff::keptItem& item)
{
    emitLine({"kept", item.item.path().string(), std::to_string(item.bytes)});
    SystemAlerts::SystemAlert(2, attachmentsStuff::keptItemText(item));
}

void RunnerNode::personStatusChanged(const std::string& name, const std::string& status)
{
    emitLine({"status", name, status});
}

void RunnerNode::personAdded(const std::string& name)
{
    emitLine({"added", name});
}

void RunnerNode::QZsenderClientFinished(const std::shared_ptr<QZsendConn>&, const std::string& messageID,
                                        const std::string& destName, const std::string& error)
{
    emitLine({"finished", messageID, destName, error});
}

void RunnerNode::QZsenderClientStarting(const std::shared_ptr<QZsendConn>&, const std::string& messageID,
                                        const std::string& destName)
{
    emitLine({"started", messageID, destName});
}

void RunnerNode::mailCameBack(const std::string& to, const std::string& sentDate, const std::string& cause,
                              const std::string&)
{
    emitLine({"delivery-failed", to, sentDate, cause});
}

void RunnerNode::pulseChanged(bool, bool, const std::string& name)
{
    emitLine({"pulse-ended", name});
}

void RunnerNode::envelopeChanged(const QZenvelopeRef& envelope)
{
    emitLine({"changed", envelope->id, envelope->status});
}

void RunnerNode::envelopeFiled(const QZenvelopeRef& envelope)
{
    emitLine({"filed", envelope->id, std::to_string(envelope->folderID)});
    // A send whose bundle is still written: the test may wait for its end.
    // The start-up restore files before the messenger is in place.
    QZmessenger* const messenger = running_ ? parts().engine() : nullptr;
    // Only filing in the sent folder matters for the bundle; other folders get just the "filed"
    // line above.
    if (!messenger || envelope->folderID != QZmessenger::folderSent)
        return;
    const QZmessageRef msg = messenger->messages()->getM(envelope->id);
    const auto bundle = msg ? msg->get(messageKey::encs).objectAs<FolderItem>() : nullptr;
    // Nothing is followed if the message is gone, carries no bundle, or has one that is not found
    // among the growing files.
    if (const GrowingFileRef growing = bundle ? GrowingFile::find(bundle->path()) : nullptr)
        followBundle(growing, envelope->id);
}

void RunnerNode::envelopeUnfiled(const std::string& messageID, std::int32_t folderID)
{
    emitLine({"unfiled", messageID, std::to_string(folderID)});
}

} // namespace velloq::noderunner
