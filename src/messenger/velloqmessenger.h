#pragma once
// The messenger the application runs: the server messenger with what belongs
// to the application on top.
//
// - Every message this node receives for its own user, other than return
//   receipts, returned mail and control messages, is answered with a return
//   receipt ("rr") to its author, sent from a sender thread of its own; the
//   receipt is stored and queued like any message of a kind that is never
//   returned. Its arrival at the author ends one pulse of this person's name
//   in the author's main window, and logs the delivery of a message that a
//   server carried to that person.
// - Its return policy (returnpolicy.h) is the files-and-messages one:
//   undeliverable files and messages come back as returned mail ("ret")
//   that carries the recipients and the date of the message that failed
//   and no attachments; the node that receives it logs the failure and
//   shows the delivery-failed notice. Delivery periods: 10 seconds without
//   attachments (the owner's returnAfterDelta), 900 seconds with; a failed
//   attempt of a file or message of this node's brings its return date
//   forward to 120 seconds after the failure, while mail relayed for others
//   keeps its period. The start-up restore keeps every undelivered message
//   but file transfers, which go back to their senders.
// - Its log speaks of items (QZmessenger::setItemsWording), and a node that
//   is no server places the items of an arriving bundle as they come.
//
// What it needs of the application and of its main window goes through
// VLQmessengerApp and VLQpulseControl; without them those steps are left out.
#include "foundation/minuteallowance.h"
#include "messenger/awaitedreceipts.h"
#include "messenger/qzmessengerserver.h"
#include "messenger/vlqmessengerapp.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class VelloqMessenger : public QZmessengerServer {
public:
    // Every message a peer sends this node costs a receipt in the store and
    // a sender thread, and every returned mail a window: a peer that floods
    // the node with messages, or names someone else as their author, gets no
    // more receipts, and shows no more notices, than this in a minute. People
    // do not send that much, and the log keeps every failure.
    static constexpr std::size_t maxReceiptsPerMinute = 600;
    static constexpr std::size_t maxNoticesPerMinute = 20;

    // The server messenger's construction with the application's parts;
    // then the start-up restore returns the stored file transfers that the
    // restore, which ran before the return policy was set, filed in the
    // expiration queue, and the sends that ended with the program before
    // they were stored.
    VelloqMessenger(const FolderItem& dataFolder, QZnode& node, QZmessengerClient* client, bool rebuild,
                    const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow = nullptr);

    // A return receipt for the received message to its author.
    void sendReturnReciept(const QZmessageRef& msg);
    // The authors of the file transfers this node still holds for others,
    // each after a CR, in the order of the store walk; empty when none.
    std::string havePendingFileTransfers();

    // Set by the owner; nullptr leaves out arrivals and notices, or pulses.
    void setApplication(VLQmessengerApp* app) { application = app; }
    void setMainWindow(VLQpulseControl* window) { mainWindow = window; }

private:
    // The kinds of arrival: returned mail ("ret") logs its failure and
    // shows the notice; a receipt ("rr") ends a pulse and logs an awaited
    // delivery; every other kind but control messages reaches the
    // application after its receipt went out.
    std::string takeReturnedMail(const QZmessageRef& msg);
    std::string takeReceipt(const QZmessageRef& msg);
    std::string takeForTheUser(const QZmessageRef& msg);
    // The people's receipts are awaited: each logs its delivery as it comes.
    void handedToServer(const std::string& messageID, const listRef& people, const std::string& kind);
    // A node that is no server relays nothing: a bundle that a peer sends it
    // goes to its user (a plan through it is refused, a message taken twice
    // dropped), so the application places the items as they arrive.
    QZbundlePlacerRef placeArrivingBundle(const QZmessageRef& msg, std::uint64_t length);
    // Deliveries of the restore whose message keepMessage does not keep go
    // back to their senders.
    void returnWhatIsNotKept();
    // True when the allowance has room for one more; logs the first
    // refusal of a run, saying what is left out.
    static bool allowed(MinuteAllowance& allowance, const std::string& leftOut);

    VLQmessengerApp* application = nullptr;
    VLQpulseControl* mainWindow = nullptr;
    MinuteAllowance receipts{maxReceiptsPerMinute};
    MinuteAllowance notices{maxNoticesPerMinute};
    AwaitedReceipts awaitedReceipts;
};

using VelloqMessengerRef = std::shared_ptr<VelloqMessenger>;

} // namespace velloq
