#include "messenger/startuprestore.h"

#include "foundation/fhash.h"
#include "foundation/qzstuff.h"
#include "messenger/qzmessenger.h"
#include "messenger/storerebuild.h"
#include "platform/threads.h"
#include "transport/qznode.h"

#include <string>
#include <vector>

namespace velloq::startupRestore {
namespace {

void setAsideUnreadable(QZmessenger& messenger, const FolderItem& dataFolder, fHash& envelopeFiles,
                        const std::string& messageID)
{
    // Mail is never dropped silently: the message goes where a rebuild puts
    // what it cannot keep, and the log says so.
    messenger.envelopes()->deleteCache(messageID);
    storeRebuild::setAside(messenger.node().log(), dataFolder, messageID,
                           "the envelope of message " + messageID + " cannot be read");
    envelopeFiles.deleteKey(messageID);
}

void setAsideMessagesWithoutEnvelope(QZmessenger& messenger, const FolderItem& dataFolder, fHash& envelopeFiles)
{
    // A run that ended between the writes of a message and of its envelope
    // leaves a message that nothing would ever send, return or delete. A send that was under way
    // is no such message: returnUnfinishedSends takes it.
    std::vector<std::string> ids;
    messenger.messages()->keysAsStringList(ids);
    for (const std::string& id : ids) {
        if (!envelopeFiles.defined(id) && !messenger.sends().onRecord(id)) {
            messenger.envelopes()->deleteCache(id);
            storeRebuild::setAside(messenger.node().log(), dataFolder, id, "message " + id + " has no envelope");
        }
        yieldToOtherThreads();
    }
}

// An undelivered message is filed for its return date and under its
// people, or returned when the return road does not keep it.
void restoreUndelivered(QZmessenger& messenger, const std::string& key, const QZenvelopeDeliveryRef& delivery)
{
    if (!messenger.returning().keepMessage(delivery->id)) {
        messenger.returning().returnToSender(delivery->id, {ReturnReason::notKeptThroughRestart});
        return;
    }
    keepWaiting(messenger, key, delivery);
}

} // namespace

void keepWaiting(QZmessenger& messenger, const std::string& key, const QZenvelopeDeliveryRef& delivery)
{
    // Whatever was under way when the last run ended is not any more.
    delivery->clearInProgress();
    messenger.expirationQueue().insert(delivery);
    messenger.waiting().file(key, *delivery);
}

void run(QZmessenger& messenger, const FolderItem& dataFolder, fHash& envelopeFiles)
{
    const QZenvelopeIteratorRef walk = messenger.iterateEnvelopes();
    QZenvelopeRef envelope;
    while (walk->nextEnvelope(envelope)) {
        const std::string key = walk->lastKeyDelivered();
        if (!envelope) {
            setAsideUnreadable(messenger, dataFolder, envelopeFiles, key);
        } else if (!messenger.messages()->defined(key) && !messenger.sends().onRecord(key)) {
            // An envelope is written after its message and deleted after it:
            // one alone is what a deletion cut short leaves.
            QZstuff::QZNlog(messenger.node().log(), MessengerLog::loggingLevelMessages, "QZmessenger",
                            "message " + key + " was leaving the store when the last run ended; its envelope goes too");
            messenger.envelopes()->deleteKey(key);
        } else if (const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope);
                   delivery && delivery->isMessageNotDelvered()) {
            // One stored while its bundle was written is returnUnfinishedSends'.
            // Returned mail under the failed mail's envelope goes on to its
            // author now: filed under that mail's people, it would go to
            // them when they come on-line, and never to its author.
            if (!messenger.sends().onRecord(delivery->id) && !messenger.returning().resumeCutShortReturn(delivery->id))
                restoreUndelivered(messenger, key, delivery);
        } else if (delivery && delivery->folderAfterSend == 0 && delivery->getUndeliveredListAsString().empty()) {
            // Delivered everywhere and recorded so, but the last run ended
            // before the message left the store, as a delivered message
            // without an after-send folder does: nothing else would ever
            // take it, or its bundle, away.
            QZstuff::QZNlog(messenger.node().log(), MessengerLog::loggingLevelMessages, "QZmessenger",
                            "message " + key + " to " + delivery->who
                                + " was delivered before the last run ended; it leaves the store now");
            messenger.deleteMessage_(key, -1);
        }
        yieldToOtherThreads();
    }
    setAsideMessagesWithoutEnvelope(messenger, dataFolder, envelopeFiles);
}

} // namespace velloq::startupRestore
