// The application's messenger as a whole: its assembly, the return of
// stored file transfers, and the file transfers a server node still holds
// for others.
#include "messenger/velloqmessenger.h"

#include "foundation/exceptionreporter.h"
#include "foundation/listutilities.h"
#include "messages/messagekeys.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qzattachmentssource.h"
#include "transport/qznode.h"

#include <vector>

namespace velloq {

VelloqMessenger::VelloqMessenger(const FolderItem& dataFolder, QZnode& node, QZmessengerClient* client, bool rebuild,
                                 const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow)
    : QZmessengerServer(dataFolder, node, client, rebuild, rebuildDataFolder, rebuildWindow)
{
    setReturnPolicy(ReturnPolicy::filesAndMessages());
    setItemsWording(true);
    kinds().setSubject(messageKind::rr, "< return-reciept >");
    kinds().setTaker(messageKind::ret, [this](const QZmessageRef& msg) { return takeReturnedMail(msg); });
    kinds().setTaker(messageKind::rr, [this](const QZmessageRef& msg) { return takeReceipt(msg); });
    kinds().setTakerOfOtherKinds([this](const QZmessageRef& msg) { return takeForTheUser(msg); });
    relaying()->setWhenHandedToServer([this](const std::string& messageID, const listRef& people,
                                             const std::string& kind) { handedToServer(messageID, people, kind); });
    setBundlePlacing(
        [this](const QZmessageRef& msg, std::uint64_t length) { return placeArrivingBundle(msg, length); });
    returnWhatIsNotKept();
    returnUnfinishedSends();
}

void VelloqMessenger::returnWhatIsNotKept()
{
    betaStuff::reporting("QZm.restoreStore", [&] {
        // The restore ran before the return policy was set: what it filed
        // is every undelivered message.
        std::vector<std::string> filed;
        for (const QZmessageExpiration& entry : expirationQueue->queue())
            filed.push_back(entry.messageID);
        for (const std::string& id : filed) {
            if (!keepMessage(id)) {
                expirationQueue->deleteKey(id);
                returnMessageToSender(id, {ReturnReason::notKeptThroughRestart});
            }
            yieldToOtherThreads();
        }
    });
}

std::string VelloqMessenger::havePendingFileTransfers()
{
    std::string pending;
    betaStuff::reporting("VLQm.havePendingFileTransfers", [&] {
        std::string result;
        const QZenvelopeIteratorRef walk = iterateEnvelopes();
        QZenvelopeRef envelope;
        while (walk && walk->nextEnvelope(envelope)) {
            const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope);
            if (delivery && delivery->isMessageNotDelvered()) {
                if (const QZmessageRef msg = messages->getM(delivery->id)) {
                    const std::string author = msg->get(messageKey::orig).textValue();
                    if (text::equalsIgnoringCase(msg->get(messageKey::OXtype).textValue(), messageKind::file)
                        && !text::equalsIgnoringCase(author, node.myname))
                        result += "\r" + author;
                }
            }
            yieldToOtherThreads();
        }
        pending = result;
    });
    return pending;
}

} // namespace velloq
