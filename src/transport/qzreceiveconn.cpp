#include "transport/qzreceiveconn.h"

#include "attachments/format/attachmentsstuff.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/betastuff.h"
#include "foundation/qzstuff.h"
#include "foundation/randomgetter.h"
#include "foundation/stringutilities.h"
#include "messages/messagekeys.h"
#include "platform/text.h"
#include "transport/qznode.h"
#include "transport/qzwire.h"

#include <utility>

namespace velloq {
namespace {

// Labels only tell connections apart in the log; any generator will do.
std::string newLabel()
{
    static randomGetter source;
    return stringUtilities::doubleToString(source.getRandom(1000, 0));
}

constexpr std::int64_t idleTimeoutMilliseconds = std::int64_t{QZreceiveConn::idleTimeoutSeconds} * 1000;

} // namespace

QZreceiveConn::QZreceiveConn(QZnode& node) : node(node), label(newLabel()) {}

QZreceiveConn::~QZreceiveConn() = default;

std::shared_ptr<QZreceiveConn> QZreceiveConn::make(endpointRef ep, DictionaryRef receiveQ, QZnode& node)
{
    std::shared_ptr<QZreceiveConn> made(new QZreceiveConn(node));
    try {
        if (!ep)
            throw NilObjectException("a receiving connection was given no endpoint");
        made->parser = std::make_unique<QZwireParser>(*made, made->label + " QZreceiveConn");
        ep->setClient(made);
        made->enterQueue("QZreceiveConn", std::move(ep), std::move(receiveQ));
        made->lastArrival = Clock::current().milliseconds();
        made->idleTimer.setAction([weak = std::weak_ptr<QZreceiveConn>(made)] {
            if (const auto self = weak.lock())
                self->checkIdle();
        });
        made->idleTimer.setPeriod(static_cast<int>(idleTimeoutMilliseconds));
        made->idleTimer.setMode(Timer::Single);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, made->label + " QZreceiveConn");
    }
    return made;
}

void QZreceiveConn::logAt(std::int32_t level, const std::string& where, const std::string& text) const
{
    QZstuff::QZNlog(level, label + where, text);
}

bool QZreceiveConn::isEnciphered() const
{
    return parser && parser->cipher();
}

std::string QZreceiveConn::peerAddress() const
{
    return conn ? conn->getAddress() : std::string();
}

void QZreceiveConn::endpointDataAvailable(const endpointRef& e)
{
    if (!e)
        return;
    try {
        // Read even when nothing more is parsed, so the socket never holds
        // what a peer keeps sending after its message.
        const std::string bytes = e->ReadAll();
        if (bytes.empty() || !parser || parser->done() || replied)
            return;
        lastArrival = Clock::current().milliseconds();
        feeding = true;
        parser->feed(bytes);
        feeding = false;
        // The connection ended while the parser ran.
        if (!myQ)
            parser.reset();
    } catch (const std::exception& ex) {
        feeding = false;
        fail(" QZreceiveConn:endpointDataAvailable", ex.what());
    }
}

void QZreceiveConn::fail(const std::string& where, const std::string& what)
{
    logAt(3, where, "reading the message from " + peerAddress() + " failed: " + what);
    // What the parser held goes, a bundle file half received with it.
    parser.reset();
    try {
        returnError(receiveFailed);
    } catch (const std::exception& ex) {
        logAt(3, where, std::string("cannot refuse the message: ") + ex.what());
        abort();
    }
}

void QZreceiveConn::deQueue()
{
    idleTimer.setMode(Timer::Off);
    QZconn::deQueue();
    if (!feeding)
        parser.reset();
}

void QZreceiveConn::checkIdle()
{
    if (!myQ)
        return;
    const std::int64_t idle = Clock::current().milliseconds() - lastArrival;
    if (idle < idleTimeoutMilliseconds) {
        idleTimer.setPeriod(static_cast<int>(idleTimeoutMilliseconds - idle));
        idleTimer.setMode(Timer::Single);
        return;
    }
    logAt(5, " QZreceiveConn:idle",
          "closing the connection from " + peerAddress() + ": nothing arrived for "
              + std::to_string(idleTimeoutSeconds) + " seconds");
    abort();
}

QZencryptionRef QZreceiveConn::wireCipherForHeader(const std::string& header, std::string& error)
{
    QZencryptionRef cipher;
    if (node.getCrypter(header, cipher, error) == 0 && error.empty())
        error = QZwire::refusal::malformedHeader;
    if (!cipher)
        logAt(5, " QZreceiveConn:cipherHeader", "refused the cipher header from " + peerAddress() + ": " + error);
    return cipher;
}

FolderItem QZreceiveConn::wireNewBundleFile()
{
    // A stranger without the password may not fill the disk first: the
    // refusal comes before the bundle's first byte.
    if (node.useEncryption && !isEnciphered()) {
        logAt(5, " QZreceiveConn:bundle", "refused a plain message with attachments from " + peerAddress());
        returnError(plainRefused);
        return {};
    }
    try {
        return attachmentsStuff::QZNmakeAttachmentsFile(node.attachmentsFolder);
    } catch (const IOException& e) {
        logAt(3, " QZreceiveConn:bundle", e.what());
        return {};
    }
}

std::string QZreceiveConn::recordedAddressOf(const std::string& name) const
{
    if (!node.destinations)
        return {};
    const auto record = node.destinations->get(name).objectAs<QZdestination>();
    return record && record->TCPIPdest ? record->TCPIPdest->ipAddr : std::string();
}

void QZreceiveConn::wireSenderArrived(const std::string& platform, const std::string& version,
                                      const std::string& flags, const std::string& name)
{
    Sender sender{platform, version, flags, name};
    const std::string address = peerAddress();
    const std::string recorded = recordedAddressOf(name);
    // The own entry is the node's to keep: a peer that takes the node's name
    // does not move it.
    if (text::equalsIgnoringCase(name, node.myname)) {
        if (recorded != address)
            logAt(3, " QZreceiveConn:sender", "a peer at " + address + " announces this node's own name");
        return;
    }
    // A plain message to a node that wants enciphered ones may be a
    // stranger's: whether it counts waits for its type.
    if ((recorded.empty() || recorded == address) && !plainUnderEncryption())
        recordSender(sender);
    else
        unrecordedSender = std::move(sender);
}

bool QZreceiveConn::plainUnderEncryption() const
{
    return node.useEncryption && !isEnciphered();
}

void QZreceiveConn::recordSender(const Sender& sender)
{
    if (!node.destinations)
        return;
    node.destinations->addTCPIP(sender.name, peerAddress(), true, sender.platform, sender.version, sender.flags,
                                true);
    try {
        node.destinations->save();
    } catch (const IOException& e) {
        logAt(3, " QZreceiveConn:sender", e.what());
    }
}

void QZreceiveConn::wireMessageArrived(const QZmessageRef& message)
{
    // A bye never records its sender, and of the plain messages a node that
    // wants enciphered ones takes only pings, so only a ping records there.
    const std::string type = message->get(messageKey::type).textValue();
    const bool recordable = plainUnderEncryption() ? text::equalsIgnoringCase(type, nodeMessageType::ping)
                                                   : !text::equalsIgnoringCase(type, nodeMessageType::bye);
    if (unrecordedSender && recordable)
        recordSender(*unrecordedSender);
    unrecordedSender.reset();
    node.handleMessage(*this, message);
}

void QZreceiveConn::wireRefused(const std::string& text)
{
    returnError(text);
}

void QZreceiveConn::write(const std::string& reply)
{
    if (replied)
        return;
    replied = true;
    if (conn)
        conn->dowrite(reply);
}

void QZreceiveConn::returnResult(const std::string& result)
{
    write(QZwire::acceptedReply(result));
}

void QZreceiveConn::returnOK()
{
    returnResult({});
}

void QZreceiveConn::returnError(const std::string& text)
{
    if (!replied)
        logAt(6, " QZreceiveConn:returnError", "refused the message from " + peerAddress() + ": " + text);
    write(QZwire::refusedReply(text));
}

} // namespace velloq
