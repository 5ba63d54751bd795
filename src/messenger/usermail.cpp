// Messages that arrive for this node's user, and the return receipts that
// answer them. A peer chooses what it sends: the author a receipt goes to,
// the id it names, how many messages it sends. So a receipt goes only to a
// name that passes the name check, names only an id of the plain form that
// nodes make, and the receipts of one minute are bounded, as are the notices
// of returned mail; receipts, returned mail and control messages get no
// receipt, so that no two nodes can answer each other without end. What a
// receipt or returned mail names is never looked up in the store: nothing a
// peer sends can delete or return this node's mail.
#include "messenger/usermail.h"

#include "foundation/qzstuff.h"
#include "messages/messageid.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messenger/arrivals.h"
#include "messenger/messagekinds.h"
#include "messenger/messengerlog.h"
#include "messenger/relaying.h"
#include "messenger/returningmail.h"
#include "platform/text.h"
#include "transport/qznode.h"

namespace velloq {
namespace {

const char* const logSource = "VelloqMessenger";

// A receipt never answers a receipt, returned mail or a control message:
// two nodes would otherwise answer each other without end.
bool isAnswered(const std::string& kind)
{
    return !text::equalsIgnoringCase(kind, messageKind::rr) && !text::equalsIgnoringCase(kind, messageKind::ret)
           && !text::equalsIgnoringCase(kind, messageKind::ctrl);
}

} // namespace

UserMail::UserMail(QZnode& ownNode, MessengerLog& logLines, const ReturningMail& returning,
                   const Relaying& relayingPart, ReceiptSend sendReceipt)
    : node(ownNode)
    , log(logLines)
    , returnRoad(returning)
    , relaying(relayingPart)
    , send(std::move(sendReceipt))
{
}

std::shared_ptr<UserMail> UserMail::install(std::shared_ptr<UserMail> part, MessageKinds& kinds, Arrivals& arrivals,
                                            Relaying& relaying)
{
    // The engine's kinds and parts hold the part: it lives as long as the
    // engine, which sender threads may keep beyond its owner.
    kinds.setSubject(messageKind::rr, "< return-reciept >");
    kinds.setTaker(messageKind::ret, [part](const QZmessageRef& msg) { return part->takeReturnedMail(msg); });
    kinds.setTaker(messageKind::rr, [part](const QZmessageRef& msg) { return part->takeReceipt(msg); });
    kinds.setTakerOfOtherKinds([part](const QZmessageRef& msg) { return part->takeForTheUser(msg); });
    relaying.setWhenHandedToServer([part](const std::string& messageID, const listRef& people,
                                          const std::string& kind) { part->handedToServer(messageID, people, kind); });
    arrivals.setLandingCheck([part](const QZmessageRef& msg) { return part->landingShortage(msg); });
    return part;
}

std::string UserMail::takeReturnedMail(const QZmessageRef& msg)
{
    const std::string names = msg->get(messageKey::VLQrrOrigTo).textValue();
    if (mainWindow)
        mainWindow->controlPulseTimer(true, false, names);
    // The notice and the log say why, as the returned mail gives it.
    const std::string reason = ReturningMail::returnedReason(msg);
    // Put together, not filled in: neither part is read for placeholders.
    const std::string line = "Delivery to " + names + " failed (" + (reason.empty() ? "no reason given" : reason) + ")";
    log.makeLogEntry(line, MessengerLog::loggingLevelMessages);
    if (application && allowed(notices, "the next returned mail is logged but not shown"))
        application->showDeliveryFailed(names, msg->get(messageKey::VLQrrDate).textValue(), reason,
                                        msg->get(messageKey::attachmentNames).textValue());
    return {};
}

std::string UserMail::takeReceipt(const QZmessageRef& msg)
{
    const std::string author = msg->get(messageKey::orig).textValue();
    if (mainWindow)
        mainWindow->controlPulseTimer(true, false, author);
    // Only a receipt that was awaited is logged: a peer's made-up one names
    // nothing this node sent.
    if (bool items = false; awaitedReceipts.receiptCame(msg->get(messageKey::OXrrID).textValue(), author, items)) {
        log.deliveredTo(author, items);
    }
    return {};
}

std::string UserMail::takeForTheUser(const QZmessageRef& msg)
{
    sendReturnReciept(msg);
    if (application)
        application->handleMessageArrival(msg);
    return {};
}

std::string UserMail::landingShortage(const QZmessageRef& msg)
{
    // What a server passes on lands on no disk of this node's user.
    if (!application || !msg->hasAttachments()
        || (relaying.amServer() && !relaying.forwarding().getForwarding(msg, node.myname()).empty()))
        return {};
    return application->arrivalShortage(msg);
}

void UserMail::handedToServer(const std::string& messageID, const listRef& people, const std::string& kind)
{
    // Receipts answer every kind but receipts, returned mail and control messages.
    if (!isAnswered(kind))
        return;
    std::vector<std::string> names;
    for (int i = 0; i < people->len(); ++i)
        names.push_back(people->get(i).textValue());
    awaitedReceipts.await(messageID, names, returnRoad.policy().canReturnThisMailType(kind));
}

void UserMail::sendReturnReciept(const QZmessageRef& msg)
{
    if (!msg || !isAnswered(msg->get(messageKey::OXtype).textValue()))
        return;
    const std::string author = msg->get(messageKey::orig).textValue();
    if (const std::string why = nameCheck::whyNameIsRefused(author); !why.empty()) {
        QZstuff::QZNlog(node.log(), MessengerLog::loggingLevelUserStatus, logSource,
                        "message " + nameCheck::quoted(msg->get(messageKey::id).textValue())
                            + " gets no return receipt: " + why);
        return;
    }
    if (!allowed(receipts, "the next ones get no return receipt"))
        return;
    // The sender's own id, which a renumbered message keeps in "idorig";
    // an id of any other form than a node makes is not sent back.
    std::string confirmed =
        msg->get(msg->defined(messageKey::idorig) ? messageKey::idorig : messageKey::id).textValue();
    if (!messageID::isPlain(confirmed))
        confirmed.clear();
    auto dests = std::make_shared<list>();
    dests->append(author);
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::OXtype, messageKind::rr);
    extras->setValue(messageKey::OXrrID, confirmed);
    send(dests, extras);
}

bool UserMail::allowed(MinuteAllowance& allowance, const std::string& leftOut) const
{
    const bool wasRefusing = allowance.refusing();
    if (allowance.take())
        return true;
    if (!wasRefusing)
        QZstuff::QZNlog(node.log(), 3, logSource, "too many messages arrived within a minute; " + leftOut);
    return false;
}

} // namespace velloq
