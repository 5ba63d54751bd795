// The owner's operations on the store's folders: deleting messages, a
// whole folder, or every finished message older than some hours with the
// owner's veto, and status changes.
#include "messenger/storefolders.h"

#include "messages/qzenvelopedelivery.h"
#include "messenger/deliveries.h"
#include "messenger/mailstore.h"
#include "messenger/qzmessengerclient.h"
#include "platform/clock.h"
#include "platform/threads.h"

namespace velloq {

// The store and the delivery road are held by reference and must outlive this object; the client
// may be nullptr, and is then neither asked nor told.
StoreFolders::StoreFolders(MailStore& mailStore, QZmessengerClient* storeClient, Deliveries& deliveries)
    : store(mailStore)
    , client(storeClient)
    , deliveryRoad(deliveries)
{
}

void StoreFolders::deleteMessages(const std::vector<std::string>& ids, const std::optional<ReturnCause>& returnFor)
{
    for (const std::string& id : ids) {
        deliveryRoad.deleteMessage(id, returnFor);
        yieldToOtherThreads();
    }
}

void StoreFolders::deleteFolder(std::int32_t folderID)
{
    // The IDs are gathered first and deleted after the walk has ended, so that the walk does not
    // run over a store that changes under it.
    std::vector<std::string> ids;
    const QZenvelopeIteratorRef walk = store.iterateEnvelopes();
    QZenvelopeRef envelope;
    while (walk && walk->nextEnvelope(envelope)) {
        if (envelope && envelope->folderID == folderID)
            ids.push_back(envelope->id);
        yieldToOtherThreads();
    }
    if (!ids.empty())
        deleteMessages(ids, std::nullopt);
}

void StoreFolders::deleteMailOlderThan(std::int32_t hours, std::int32_t folderID)
{
    // Dates are in seconds: 48 hours put the cut-off 172800 seconds back, and an envelope dated
    // exactly at it stays.
    const double cutOff = Clock::current().now() - static_cast<double>(hours) * 3600;
    std::vector<std::string> ids;
    const QZenvelopeIteratorRef walk = store.iterateEnvelopes();
    QZenvelopeRef envelope;
    while (walk && walk->nextEnvelope(envelope)) {
        if (envelope && (folderID == 0 || envelope->folderID == folderID)) {
            const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope);
            // Only a delivery envelope can be unfinished; it stays however old it is, while
            // envelopes of other types go by their date alone.
            const bool unfinished = delivery && delivery->isMessageNotDelvered();
            if (!unfinished && envelope->date < cutOff)
                ids.push_back(envelope->id);
        }
        yieldToOtherThreads();
    }
    if (ids.empty())
        return;
    // The client sees the whole list and its veto holds for all of it; there is no veto for single
    // messages.
    if (client && client->QZmessengerClientCancelAutoDelete(ids))
        return;
    // No cause is given, so nothing is returned to an author on this path.
    deleteMessages(ids, std::nullopt);
    if (client)
        client->QZmessengerClientFolderChanged(folderID);
}

void StoreFolders::setMessageStatus(const std::string& messageID, const std::string& status)
{
    const auto envelope = store.envelopes()->get(messageID).objectAs<QZenvelope>();
    if (!envelope)
        return;
    // A queued outgoing message keeps its status until its deliveries change it.
    if (envelope->status == status || envelope->status == envelopeStatusQueued)
        return;
    // The client hears of the change twice: here, while the envelope still has its old status, and
    // again once the new one has been handed to the store.
    if (client)
        client->QZmessengerClientChangingMessageStatus(envelope, status);
    envelope->status = status;
    store.rewriteEnvelope(messageID, envelope);
    if (client)
        client->QZmessengerClientMessageChanged(envelope);
}

} // namespace velloq
