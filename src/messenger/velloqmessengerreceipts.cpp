// Messages that arrive for this node's user, and the return receipts that
// answer them. A peer chooses what it sends: the author a receipt goes to,
// the id it names, how many messages it sends. So a receipt goes only to a
// name that passes the name check, names only an id of the plain form that
// nodes make, and the receipts of one minute are bounded, as are the notices
// of returned mail; receipts, returned mail and control messages get no
// receipt, so that no two nodes can answer each other without end. What a
// receipt or returned mail names is never looked up in the store: nothing a
// peer sends can delete or return this node's mail.
#include "messenger/velloqmessenger.h"

#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "messages/messageid.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "platform/text.h"

namespace velloq {
namespace {

using betaStuff::reporting;

const char* const logSource = "VelloqMessenger";

// A receipt never answers a receipt, returned mail or a control message:
// two nodes would otherwise answer each other without end.
bool isAnswered(const std::string& kind)
{
    return !text::equalsIgnoringCase(kind, messageKind::rr) && !text::equalsIgnoringCase(kind, messageKind::ret)
           && !text::equalsIgnoringCase(kind, messageKind::ctrl);
}

} // namespace

std::string VelloqMessenger::takeReturnedMail(const QZmessageRef& msg)
{
    const std::string names = msg->get(messageKey::VLQrrOrigTo).textValue();
    if (mainWindow)
        mainWindow->controlPulseTimer(true, false, names);
    // The notice points to the log: the log says why.
    std::string reason = returnedReason(msg);
    if (reason.empty())
        reason = "no reason given";
    // Put together, not filled in: neither part is read for placeholders.
    const std::string line = "Delivery to " + names + " failed (" + reason + ")";
    makeLogEntry(line, loggingLevelMessages);
    if (application && allowed(notices, "the next returned mail is logged but not shown"))
        application->showDeliveryFailed(names, msg->get(messageKey::VLQrrDate).textValue(), true);
    return {};
}

std::string VelloqMessenger::takeReceipt(const QZmessageRef& msg)
{
    const std::string author = msg->get(messageKey::orig).textValue();
    if (mainWindow)
        mainWindow->controlPulseTimer(true, false, author);
    // Only a receipt that was awaited is logged: a peer's made-up one names
    // nothing this node sent.
    if (bool items = false; awaitedReceipts.receiptCame(msg->get(messageKey::OXrrID).textValue(), author, items)) {
        if (items)
            makeLogEntry("templateDelivered", author, loggingLevelMessages, false);
        else
            makeLogEntry("templateDelivered", author, loggingLevelUserStatus, true);
    }
    return {};
}

std::string VelloqMessenger::takeForTheUser(const QZmessageRef& msg)
{
    sendReturnReciept(msg);
    if (application)
        application->handleMessageArrival(msg);
    return {};
}

QZbundlePlacerRef VelloqMessenger::placeArrivingBundle(const QZmessageRef& msg, std::uint64_t length)
{
    if (!application || amServer())
        return nullptr;
    return application->placeArrivingBundle(msg, length);
}

void VelloqMessenger::handedToServer(const std::string& messageID, const listRef& people, const std::string& kind)
{
    // Receipts answer every kind but receipts, returned mail and control messages.
    if (!isAnswered(kind))
        return;
    std::vector<std::string> names;
    for (int i = 0; i < people->len(); ++i)
        names.push_back(people->get(i).textValue());
    awaitedReceipts.await(messageID, names, returns().returns(kind));
}

void VelloqMessenger::sendReturnReciept(const QZmessageRef& msg)
{
    reporting("VLQm:sendReturnReceipt", [&] {
        if (!msg || !isAnswered(msg->get(messageKey::OXtype).textValue()))
            return;
        const std::string author = msg->get(messageKey::orig).textValue();
        if (const std::string why = nameCheck::whyNameIsRefused(author); !why.empty()) {
            QZstuff::QZNlog(loggingLevelUserStatus, logSource,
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
        sendAsync(newMessageID(), "", dests, nullptr, nullptr, extras, 0);
    });
}

bool VelloqMessenger::allowed(MinuteAllowance& allowance, const std::string& leftOut)
{
    const bool wasRefusing = allowance.refusing();
    if (allowance.take())
        return true;
    if (!wasRefusing)
        QZstuff::QZNlog(3, logSource, "too many messages arrived within a minute; " + leftOut);
    return false;
}

} // namespace velloq
