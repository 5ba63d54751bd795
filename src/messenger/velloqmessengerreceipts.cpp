// Messages that arrive for this node's user, and the return receipts that
// answer them. A peer chooses what it sends: the author a receipt goes to,
// the id it names, how many messages it sends. So a receipt goes only to a
// name that passes the name check, names only an id of the plain form that
// nodes make, and the receipts of one minute are bounded; receipts, returned
// mail and control messages get none, so that no two nodes can answer each
// other without end. What a receipt or returned mail names is never looked
// up in the store: nothing a peer sends can delete or return this node's mail.
#include "messenger/velloqmessenger.h"

#include "foundation/betastuff.h"
#include "foundation/qzstuff.h"
#include "messages/messageid.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace velloq {
namespace {

const char* const logSource = "VelloqMessenger";
constexpr std::int64_t receiptWindowMilliseconds = 60'000;

// A receipt never answers a receipt, returned mail or a control message:
// two nodes would otherwise answer each other without end.
bool isAnswered(const std::string& kind)
{
    return !text::equalsIgnoringCase(kind, messageKind::rr) && !text::equalsIgnoringCase(kind, messageKind::ret)
           && !text::equalsIgnoringCase(kind, messageKind::ctrl);
}

} // namespace

bool VelloqMessenger::handleMessageTypes(const QZmessageRef& msg, const std::string& type, std::string& reply)
{
    try {
        if (text::equalsIgnoringCase(type, messageKind::ret)) {
            const std::string names = msg->get(messageKey::VLQrrOrigTo).textValue();
            if (mainWindow)
                mainWindow->controlPulseTimer(true, false, names);
            std::string line = "Delivery to $1 failed";
            text::replaceFirst(line, "$1", names);
            makeLogEntry(line, loggingLevelMessages);
            if (application)
                application->showDeliveryFailed(names, msg->get(messageKey::VLQrrDate).textValue(), true);
            return true;
        }
        if (text::equalsIgnoringCase(type, messageKind::rr)) {
            if (mainWindow)
                mainWindow->controlPulseTimer(true, false, msg->get(messageKey::orig).textValue());
            return true;
        }
        // A control message is never the user's, whether or not the server
        // messenger acted on it.
        if (!QZmessengerServer::handleMessageTypes(msg, type, reply)
            && !text::equalsIgnoringCase(type, messageKind::ctrl)) {
            sendReturnReciept(msg);
            if (application)
                application->handleMessageArrival(msg);
        }
        return true;
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "VLQmessenger:handleMessageTypes");
        return false;
    }
}

void VelloqMessenger::sendReturnReciept(const QZmessageRef& msg)
{
    try {
        if (!msg || !isAnswered(msg->get(messageKey::OXtype).textValue()))
            return;
        const std::string author = msg->get(messageKey::orig).textValue();
        if (const std::string why = nameCheck::whyNameIsRefused(author); !why.empty()) {
            QZstuff::QZNlog(loggingLevelUserStatus, logSource,
                            "message " + msg->get(messageKey::id).textValue() + " gets no return receipt: " + why);
            return;
        }
        if (!receiptAllowed())
            return;
        // The sender's own id, which a renumbered message keeps in "idorig";
        // an id of any other form than a node makes is not sent back.
        std::string confirmed = msg->get(msg->defined(messageKey::idorig) ? messageKey::idorig : messageKey::id)
                                    .textValue();
        if (!messageID::isPlain(confirmed))
            confirmed.clear();
        auto dests = std::make_shared<list>();
        dests->append(author);
        auto extras = std::make_shared<Dictionary>();
        extras->setValue(messageKey::OXtype, messageKind::rr);
        extras->setValue(messageKey::OXrrID, confirmed);
        sendAsync(newMessageID(), "", dests, nullptr, nullptr, extras, 0);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "VLQm:sendReturnReceipt");
    }
}

bool VelloqMessenger::receiptAllowed()
{
    const std::int64_t now = Clock::current().milliseconds();
    while (!recentReceipts.empty() && now - recentReceipts.front() >= receiptWindowMilliseconds)
        recentReceipts.pop_front();
    if (recentReceipts.size() >= maxReceiptsPerMinute) {
        // One line per burst: the burst itself would otherwise fill the log.
        if (!receiptsHeldBack)
            QZstuff::QZNlog(3, logSource,
                            "more than " + std::to_string(maxReceiptsPerMinute)
                                + " messages arrived within a minute; the next ones get no return receipt");
        receiptsHeldBack = true;
        return false;
    }
    receiptsHeldBack = false;
    recentReceipts.push_back(now);
    return true;
}

std::string VelloqMessenger::createEnvelopeSubject(const QZmessageRef& msg)
{
    try {
        if (text::equalsIgnoringCase(msg->get(messageKey::OXtype).textValue(), messageKind::rr))
            return "< return-reciept >";
        return QZmessengerServer::createEnvelopeSubject(msg);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "VLQm:createEnvelopeSubject");
        return {};
    }
}

} // namespace velloq
