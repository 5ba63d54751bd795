#pragma once
// The part of the application's messenger that answers to the user: what
// happens to the mail that arrives for this node's user, and the receipts
// that the user's own mail awaits.
//
// - Every message this node receives for its own user, other than return
//   receipts, returned mail and control messages, is answered with a return
//   receipt ("rr") to its author, sent from a sender thread of its own; the
//   receipt is stored and queued like any message of a kind that is never
//   returned. Its arrival at the author ends one pulse of this person's name
//   in the author's main window, and logs the delivery of a message that a
//   server carried to that person.
// - Returned mail ("ret") logs its failure and shows the delivery-failed
//   notice.
// - A message whose items would find no room where they land is refused
//   before its sender is told it arrived.
//
// What it needs of the application and of its main window goes through
// VLQmessengerApp and VLQpulseControl; without them those steps are left out.
// install gives it to the messenger's kinds of arrival, which then hold it,
// and to its arrivals and relaying part.
#include "foundation/list.h"
#include "foundation/minuteallowance.h"
#include "messages/qzmessage.h"
#include "messenger/awaitedreceipts.h"
#include "messenger/vlqmessengerapp.h"
#include "platform/dictionary.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace velloq {

class Arrivals;
class MessageKinds;
class MessengerLog;
class QZnode;
class Relaying;
class ReturningMail;

class UserMail {
public:
    // Every message a peer sends this node costs a receipt in the store and
    // a sender thread, and every returned mail a window: a peer that floods
    // the node with messages, or names someone else as their author, gets no
    // more receipts, and shows no more notices, than this in a minute. People
    // do not send that much, and the log keeps every failure.
    static constexpr std::size_t maxReceiptsPerMinute = 600;
    static constexpr std::size_t maxNoticesPerMinute = 20;

    // What sends a receipt to dests, the message's keys in extras: the
    // messenger's send in a sender thread of its own.
    using ReceiptSend = std::function<void(const listRef& dests, const DictionaryRef& extras)>;

    // Which kinds go back, the return road's policy says.
    UserMail(QZnode& ownNode, MessengerLog& logLines, const ReturningMail& returning, const Relaying& relayingPart,
             ReceiptSend sendReceipt);
    UserMail(const UserMail&) = delete;
    UserMail& operator=(const UserMail&) = delete;

    // Hands part to kinds as the taker of returned mail, receipts and every
    // kind without a taker of its own, to relaying as the awaiter of
    // receipts and to arrivals as the check of where items land.
    static std::shared_ptr<UserMail> install(std::shared_ptr<UserMail> part, MessageKinds& kinds, Arrivals& arrivals,
                                             Relaying& relaying);

    // Set by the owner; nullptr leaves out arrivals and notices, or pulses.
    void setApplication(VLQmessengerApp* app) { application = app; }
    void setMainWindow(VLQpulseControl* window) { mainWindow = window; }

private:
    std::string takeReturnedMail(const QZmessageRef& msg);
    std::string takeReceipt(const QZmessageRef& msg);
    // Every other kind but control messages reaches the application after
    // its receipt went out.
    std::string takeForTheUser(const QZmessageRef& msg);
    // A return receipt for the received message to its author.
    void sendReturnReciept(const QZmessageRef& msg);
    // The people's receipts are awaited: each logs its delivery as it comes.
    void handedToServer(const std::string& messageID, const listRef& people, const std::string& kind);
    // Why the items of a message for the user would find no room where they
    // land; empty for one passed on, or one that fits.
    std::string landingShortage(const QZmessageRef& msg);
    // True when the allowance has room for one more; logs the first
    // refusal of a run, saying what is left out.
    bool allowed(MinuteAllowance& allowance, const std::string& leftOut) const;

    QZnode& node;
    MessengerLog& log;
    const ReturningMail& returnRoad;
    const Relaying& relaying;
    ReceiptSend send;
    VLQmessengerApp* application = nullptr;
    VLQpulseControl* mainWindow = nullptr;
    MinuteAllowance receipts{maxReceiptsPerMinute};
    MinuteAllowance notices{maxNoticesPerMinute};
    AwaitedReceipts awaitedReceipts;
};

} // namespace velloq
