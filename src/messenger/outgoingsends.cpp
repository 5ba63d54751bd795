#include "messenger/outgoingsends.h"

#include "foundation/listutilities.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messenger/deliveries.h"
#include "messenger/mailqueue.h"
#include "messenger/mailstore.h"
#include "messenger/messagekinds.h"
#include "messenger/messengerlog.h"
#include "messenger/requeuenotices.h"
#include "messenger/returningmail.h"
#include "platform/growingfile.h"
#include "platform/threads.h"
#include "transport/qzattachmentssource.h"
#include "transport/qznode.h"

namespace velloq {
namespace {

// The key of a send's record that says its bundle was whole; the record
// alone has it, never a message that is sent.
const char* const bundleWholeKey = "bundleWhole";

} // namespace

OutgoingSends::OutgoingSends(MailStore& mailStore, QZnode& ownNode, MessengerLog& logLines, const MessageKinds& kinds,
                             const FolderItem& dataFolder, Roads sendRoads)
    : store(mailStore)
    , node(ownNode)
    , log(logLines)
    , kindTable(kinds)
    , roads(sendRoads)
    , unfinishedSends(std::make_shared<OXfHash>(std::make_shared<FolderItem>(dataFolder.child(unfinishedSendsName)),
                                                ownNode.attachmentsFolder(), ownNode.log()))
{
}

void OutgoingSends::send(const std::string& messageID, const std::string& text, const listRef& dests,
                         const QZtransferProgressRef& progress, std::shared_ptr<QZattachmentsSource> attacher,
                         const DictionaryRef& extras, std::int32_t folderAfterSend)
{
    const QZmessageRef msg = makeOutgoingMessage(messageID, text, dests, attacher.get(), extras);
    if (!msg)
        return;
    if (log.speaksOfItems()) {
        const bool returned = roads.returning.policy().canReturnThisMailType(msg->get(messageKey::OXtype).textValue());
        log.queuedSend(listUtilities::joinList(dests, ","), returned, text,
                       returned && attacher ? attacher->buildString() : std::string());
    }
    queueNewSend(msg, dests, progress, folderAfterSend, std::move(attacher));
}

QZmessageRef OutgoingSends::makeOutgoingMessage(const std::string& messageID, const std::string& text,
                                                const listRef& dests, QZattachmentsSource* attacher,
                                                const DictionaryRef& extras)
{
    if (!dests || dests->len() == 0)
        return nullptr;
    // The store writes under the id without looking: a stored message, or
    // a send on record, would be replaced.
    std::string id = messageID;
    if (store.messages()->defined(id) || store.envelopes()->defined(id) || unfinishedSends->defined(id)) {
        id = store.newMessageID();
        QZstuff::QZNlog(node.log(), 3, "QZmessenger",
                        "the id " + messageID + " of a send is a stored message's; the send takes the id " + id);
    }
    // Building a bundle takes a while: the send is on record before it
    // starts, so that one the program does not live to store still comes
    // back with the "Delivery Failed" notice.
    if (attacher) {
        std::string why;
        if (const QZmessageRef record = buildOutgoingMessage(id, text, dests, nullptr, extras);
            record && !unfinishedSends->trySet(id, record, why))
            QZstuff::QZNlog(node.log(), 3, "QZmessenger", "cannot record the send of message " + id + ": " + why);
    }
    const QZmessageRef msg = buildOutgoingMessage(id, text, dests, attacher, extras);
    if (!msg && attacher)
        unfinishedSends->deleteKey(id);
    return msg;
}

QZmessageRef OutgoingSends::buildOutgoingMessage(const std::string& messageID, const std::string& text,
                                                 const listRef& dests, QZattachmentsSource* attacher,
                                                 const DictionaryRef& extras)
{
    const QZmessageRef msg = node.sending().makeIDMessage(messageID, dests, text, attacher);
    if (!msg)
        return nullptr;
    if (extras) {
        for (int i = 0; i < extras->count(); ++i) {
            msg->set(extras->key(i).textValue(), extras->valueAt(i));
            yieldToOtherThreads();
        }
    }
    // After the extras: a message always names this node as its author.
    msg->set(messageKey::orig, node.myname());
    return msg;
}

void OutgoingSends::queueNewSend(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                                 std::int32_t folderAfterSend, std::shared_ptr<QZattachmentsSource> attacher)
{
    if (!attacher || !attacher->bundlePending()) {
        attacher.reset();
        roads.queue.queueNewMessage(msg, dests, progress, folderAfterSend);
        return;
    }
    // The people on-line take the bundle as it is written; the store holds
    // it as well, for those who are not.
    const std::string id = msg->get(messageKey::id).textValue();
    roads.deliveries.noteBundleWriting(id, true);
    noteWhenBundleWhole(id, *msg);
    roads.queue.queueNewMessage(msg, dests, progress, folderAfterSend);
    const bool whole = attacher->finishBundle();
    attacher.reset();
    roads.deliveries.noteBundleWriting(id, false);
    if (!whole) {
        // Its sends have ended on the bundle's failure; the message goes as
        // a build that fails goes, with the attacher's alert.
        QZstuff::QZNlog(node.log(), 3, "QZmessenger",
                        "the bundle of message " + id + " could not be written; it is deleted");
        roads.deliveries.deleteMessage(id, std::nullopt);
    } else if (!store.messages()->defined(id)) {
        // The store refused the message: nothing keeps its bundle.
        msg->deleteAttachments();
    }
    unfinishedSends->deleteKey(id);
}

void OutgoingSends::noteWhenBundleWhole(const std::string& messageID, QZmessage& msg)
{
    if (const GrowingFileRef growing = msg.growingBundle())
        followBundle(messageID, growing);
}

void OutgoingSends::followBundle(const std::string& messageID, const GrowingFileRef& bundle)
{
    // Woken before the sends that read the bundle, which start later: the
    // record says so before any of them takes the last bytes.
    bundle->whenChanged([this, messageID, weak = std::weak_ptr<GrowingFile>(bundle)] {
        const GrowingFileRef growing = weak.lock();
        if (growing && growing->state() == GrowingFile::State::Growing)
            followBundle(messageID, growing);
        else if (growing && growing->state() == GrowingFile::State::Whole)
            recordBundleWhole(messageID);
    });
}

void OutgoingSends::recordBundleWhole(const std::string& messageID)
{
    const QZmessageRef record = unfinishedSends->getM(messageID);
    if (!record)
        return;
    record->set(bundleWholeKey, true);
    // Without it, a send that the program ends from here on goes back as
    // one whose bundle was not written.
    if (std::string why; !unfinishedSends->trySet(messageID, record, why))
        QZstuff::QZNlog(node.log(), 3, "QZmessenger",
                        "cannot record that the bundle of message " + messageID + " is whole: " + why);
}

void OutgoingSends::stored(const std::string& messageID)
{
    // The record of a message whose bundle is still being written stays
    // until the bundle is whole.
    if (unfinishedSends->defined(messageID) && !roads.deliveries.bundleBeingWritten(messageID))
        unfinishedSends->deleteKey(messageID);
}

void OutgoingSends::returnUnfinishedSends()
{
    std::vector<std::string> ids;
    unfinishedSends->keysAsStringList(ids);
    for (const std::string& id : ids) {
        returnUnfinishedSend(id);
        yieldToOtherThreads();
    }
}

void OutgoingSends::returnUnfinishedSend(const std::string& messageID)
{
    const QZmessageRef msg = unfinishedSends->getM(messageID);
    if (!msg) {
        unfinishedSends->deleteKey(messageID);
        return;
    }
    // Stored while its bundle was written: the bundle may be cut short, and
    // the record without it takes the message's place. One whose bundle was
    // whole was cut short on its way only: it goes again.
    const bool stored = store.envelopes()->defined(messageID);
    if (stored && msg->defined(bundleWholeKey) && resumeCutShortSend(messageID))
        return;
    if (stored)
        if (const QZmessageRef cutShort = store.messages()->getM(messageID))
            cutShort->deleteAttachments();
    const listRef dests = listUtilities::splitList(msg->getTo(), ";");
    auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, store.pictures(), kindTable.createEnvelopeSubject(*msg),
                                                         dests, dests, 0);
    std::string why;
    if (!store.storeMessageAndEnvelope(messageID, msg, delivery, why)) {
        // Tried again at the next start.
        QZstuff::QZNlog(node.log(), 2, "QZmessenger", "cannot store the unfinished send " + messageID + ": " + why);
        return;
    }
    unfinishedSends->deleteKey(messageID);
    QZstuff::QZNlog(node.log(), 3, "QZmessenger",
                    "the send of message " + messageID + " to " + msg->getTo() + " ended with the program before "
                        + (stored ? "its bundle was written" : "it was stored") + "; it goes back to its sender");
    roads.returning.returnToSender(messageID, {ReturnReason::unfinishedSend});
}

bool OutgoingSends::resumeCutShortSend(const std::string& messageID)
{
    const auto delivery = store.envelopes()->get(messageID).objectAs<QZenvelopeDelivery>();
    if (!store.messages()->defined(messageID) || !delivery || !delivery->isMessageNotDelvered())
        return false;
    unfinishedSends->deleteKey(messageID);
    QZstuff::QZNlog(node.log(), 3, "QZmessenger",
                    "the send of message " + messageID + " to " + delivery->getUndeliveredListAsString()
                        + " was cut short when the program ended, after its bundle was written whole; it goes again");
    store.keepWaiting(messageID, delivery);
    roads.requeuing.queuePendingMessage(delivery);
    return true;
}

} // namespace velloq
