#include "messenger/startuprestore.h"

#include "foundation/fhash.h"
#include "foundation/qzstuff.h"
#include "messenger/mailstore.h"
#include "messenger/messengerlog.h"
#include "messenger/outgoingsends.h"
#include "messenger/returningmail.h"
#include "messenger/storerebuild.h"
#include "platform/threads.h"

#include <string>
#include <vector>

namespace velloq::startupRestore {
namespace {

void setAsideUnreadable(MailStore& store, const FolderItem& dataFolder, const std::string& messageID)
{
    // Mail is never dropped silently: the message goes where a rebuild puts
    // what it cannot keep, and the log says so.
    store.envelopes()->deleteCache(messageID);
    storeRebuild::setAside(store.log(), dataFolder, messageID,
                           "the envelope of message " + messageID + " cannot be read");
    store.envelopeFiles().deleteKey(messageID);
}

void setAsideMessagesWithoutEnvelope(MailStore& store, const FolderItem& dataFolder, const OutgoingSends& sends)
{
    // A run that ended between the writes of a message and of its envelope
    // leaves a message that nothing would ever send, return or delete. A send that was under way
    // is no such message: returnUnfinishedSends takes it.
    std::vector<std::string> ids;
    store.messages()->keysAsStringList(ids);
    for (const std::string& id : ids) {
        if (!store.envelopeFiles().defined(id) && !sends.onRecord(id)) {
            store.envelopes()->deleteCache(id);
            storeRebuild::setAside(store.log(), dataFolder, id, "message " + id + " has no envelope");
        }
        yieldToOtherThreads();
    }
}

// An undelivered message is filed for its return date and under its
// people, or returned when the return road does not keep it.
void restoreUndelivered(MailStore& store, ReturningMail& returning, const std::string& key,
                        const QZenvelopeDeliveryRef& delivery)
{
    if (!returning.keepMessage(delivery->id)) {
        returning.returnNotKeptThroughRestart(delivery->id);
        return;
    }
    store.keepWaiting(key, delivery);
}

} // namespace

void run(MailStore& store, const FolderItem& dataFolder, ReturningMail& returning, const OutgoingSends& sends)
{
    const QZenvelopeIteratorRef walk = store.iterateEnvelopes();
    QZenvelopeRef envelope;
    while (walk->nextEnvelope(envelope)) {
        const std::string key = walk->lastKeyDelivered();
        if (!envelope) {
            setAsideUnreadable(store, dataFolder, key);
        } else if (!store.messages()->defined(key) && !sends.onRecord(key)) {
            // An envelope is written after its message and deleted after it:
            // one alone is what a deletion cut short leaves.
            QZstuff::QZNlog(store.log(), MessengerLog::loggingLevelMessages, "QZmessenger",
                            "message " + key + " was leaving the store when the last run ended; its envelope goes too");
            store.envelopes()->deleteKey(key);
        } else if (const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope);
                   delivery && delivery->isMessageNotDelvered()) {
            // One stored while its bundle was written is returnUnfinishedSends'.
            // Returned mail under the failed mail's envelope goes on to its
            // author now: filed under that mail's people, it would go to
            // them when they come on-line, and never to its author.
            if (!sends.onRecord(delivery->id) && !returning.resumeCutShortReturn(delivery->id))
                restoreUndelivered(store, returning, key, delivery);
        } else if (delivery && delivery->folderAfterSend == 0 && delivery->getUndeliveredListAsString().empty()) {
            // Delivered everywhere and recorded so, but the last run ended
            // before the message left the store, as a delivered message
            // without an after-send folder does: nothing else would ever
            // take it, or its bundle, away.
            QZstuff::QZNlog(store.log(), MessengerLog::loggingLevelMessages, "QZmessenger",
                            "message " + key + " to " + delivery->who
                                + " was delivered before the last run ended; it leaves the store now");
            store.deleteMessage_(key, -1);
        }
        yieldToOtherThreads();
    }
    setAsideMessagesWithoutEnvelope(store, dataFolder, sends);
}

} // namespace velloq::startupRestore
