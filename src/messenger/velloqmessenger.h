#pragma once
// The messenger the application runs: an assembly of the server messenger
// (qzmessengerserver.h) and the part that answers to the user (usermail.h),
// with the engine set up the application's way.
//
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
// - Its log speaks of items (MessengerLog::setItemsWording).
#include "foundation/list.h"
#include "messenger/qzmessengerserver.h"
#include "messenger/usermail.h"
#include "messenger/vlqmessengerapp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class VelloqMessenger {
public:
    // The server messenger's construction with the application's parts;
    // then the start-up restore returns the stored file transfers that the
    // restore, which ran before the return policy was set, filed in the
    // expiration queue, and the sends that ended with the program before
    // they were stored.
    VelloqMessenger(const FolderItem& dataFolder, QZnode& node, QZmessengerClient* client, bool rebuild,
                    const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow = nullptr);
    virtual ~VelloqMessenger() = default;
    VelloqMessenger(const VelloqMessenger&) = delete;
    VelloqMessenger& operator=(const VelloqMessenger&) = delete;

    QZmessengerServer& server() { return serverMessenger; }
    QZmessenger& engine() const { return serverMessenger.engine(); }

    // The engine's send in a sender thread of its own.
    void sendAsync(const std::string& messageID, const std::string& text, const listRef& dests,
                   const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher,
                   const DictionaryRef& extras, std::int32_t folderAfterSend);
    // A file transfer this node holds for another: who sent it, the names
    // of its items as the author gave them, and whom it has not reached yet.
    struct HeldTransfer {
        std::string author;
        std::string items;
        std::string undelivered;
    };
    // The file transfers this node still holds for others, in the order of
    // the store walk; none when it holds none.
    std::vector<HeldTransfer> havePendingFileTransfers();

    // Set by the owner; nullptr leaves out arrivals and notices, or pulses.
    void setApplication(VLQmessengerApp* app) { userMail->setApplication(app); }
    void setMainWindow(VLQpulseControl* window) { userMail->setMainWindow(window); }

private:
    // Deliveries of the restore that the return road does not keep go
    // back to their senders.
    void returnWhatIsNotKept();

    QZmessengerServer serverMessenger;
    std::shared_ptr<UserMail> userMail;
};

using VelloqMessengerRef = std::shared_ptr<VelloqMessenger>;

} // namespace velloq
