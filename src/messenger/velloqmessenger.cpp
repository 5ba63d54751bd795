// The application's messenger as a whole: its assembly, the return of
// stored file transfers, and the file transfers a server node still holds
// for others.
#include "messenger/velloqmessenger.h"

#include "foundation/listutilities.h"
#include "messages/messagekeys.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qzattachmentssource.h"
#include "transport/qznode.h"

#include <vector>

namespace velloq {
namespace {

// The part that answers to the user, handed to the engine's kinds, arrivals
// and relaying part; its receipts go as the engine's sends.
std::shared_ptr<UserMail> installUserMail(QZmessengerServer& server)
{
    QZmessenger& engine = server.engine();
    // The part lives in the engine's kinds, as long as the engine.
    auto sendReceipt = [&engine](const listRef& dests, const DictionaryRef& extras) {
        engine.sendAsync(engine.store().newMessageID(), "", dests, nullptr, nullptr, extras, 0);
    };
    auto part =
        std::make_shared<UserMail>(engine.node(), engine.log(), engine.returning(), server.relaying(), sendReceipt);
    return UserMail::install(std::move(part), engine.kinds(), engine.arrivals(), server.relaying());
}

} // namespace

VelloqMessenger::VelloqMessenger(const FolderItem& dataFolder, QZnode& node, QZmessengerClient* client, bool rebuild,
                                 const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow)
    : serverMessenger(dataFolder, node, client, rebuild, rebuildDataFolder, rebuildWindow)
    , userMail(installUserMail(serverMessenger))
{
    QZmessenger& messenger = engine();
    messenger.returning().setPolicy(ReturnPolicy::filesAndMessages());
    messenger.log().setItemsWording(true);
    returnWhatIsNotKept();
    messenger.sends().returnUnfinishedSends();
}

void VelloqMessenger::sendAsync(const std::string& messageID, const std::string& text, const listRef& dests,
                                const QZtransferProgressRef& progress,
                                const std::shared_ptr<QZattachmentsSource>& attacher, const DictionaryRef& extras,
                                std::int32_t folderAfterSend)
{
    engine().sendAsync(messageID, text, dests, progress, attacher, extras, folderAfterSend);
}

void VelloqMessenger::returnWhatIsNotKept()
{
    // The restore ran before the return policy was set: what it filed
    // is every undelivered message.
    QZmessenger& messenger = engine();
    std::vector<std::string> filed;
    for (const QZmessageExpiration& entry : messenger.expirationQueue().queue())
        filed.push_back(entry.messageID);
    for (const std::string& id : filed) {
        if (!messenger.returning().keepMessage(id)) {
            messenger.expirationQueue().deleteKey(id);
            messenger.returning().returnNotKeptThroughRestart(id);
        }
        yieldToOtherThreads();
    }
}

std::vector<VelloqMessenger::HeldTransfer> VelloqMessenger::havePendingFileTransfers()
{
    QZmessenger& messenger = engine();
    std::vector<HeldTransfer> result;
    const QZenvelopeIteratorRef walk = messenger.store().iterateEnvelopes();
    QZenvelopeRef envelope;
    while (walk && walk->nextEnvelope(envelope)) {
        const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope);
        if (delivery && delivery->isMessageNotDelvered()) {
            if (const QZmessageRef msg = messenger.messages()->getM(delivery->id)) {
                const std::string author = msg->get(messageKey::orig).textValue();
                if (text::equalsIgnoringCase(msg->get(messageKey::OXtype).textValue(), messageKind::file)
                    && !text::equalsIgnoringCase(author, messenger.node().myname()))
                    result.push_back({author, msg->get(messageKey::attachmentNames).textValue(),
                                      delivery->getUndeliveredListAsString()});
            }
        }
        yieldToOtherThreads();
    }
    return result;
}

} // namespace velloq
