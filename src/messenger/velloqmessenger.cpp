// The application's messenger as a whole: its construction with the return
// of stored file transfers, its send entry with the queued log line, its
// delivery periods, its log texts and the file transfers a server node
// still holds for others.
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
    returnWhatIsNotKept();
    returnUnfinishedSends();
}

void VelloqMessenger::returnWhatIsNotKept()
{
    betaStuff::reporting("QZm.restoreStore", [&] {
        // The base restore ran before this class was made, with the base's
        // keepMessage: what it filed is every undelivered message.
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

void VelloqMessenger::send(const std::string& messageID, const std::string& text, const listRef& dests,
                           const QZtransferProgressRef& progress, std::shared_ptr<QZattachmentsSource> attacher,
                           const DictionaryRef& extras, std::int32_t folderAfterSend)
{
    betaStuff::reporting("VLQm.send", [&] {
        const QZmessageRef msg = makeOutgoingMessage(messageID, text, dests, attacher.get(), extras);
        if (!msg)
            return;
        const std::string names = listUtilities::joinList(dests, ",");
        if (returns().returns(msg->get(messageKey::OXtype).textValue())) {
            std::string line = "Items to $1 queued";
            text::replaceFirst(line, "$1", names);
            if (!text.empty())
                line += "\rText of Message:  \r" + text + "\r";
            if (attacher) {
                if (const std::string items = attacher->buildString(); !items.empty())
                    line += "\rItems Sent:\r" + items + "\r";
            }
            makeLogEntry(line, loggingLevelMessages);
        } else {
            std::string line = "Message to $1 queued";
            text::replaceFirst(line, "$1", names);
            makeLogEntry(line, loggingLevelUserStatus);
        }
        queueNewSend(msg, dests, progress, folderAfterSend, std::move(attacher));
    });
}

void VelloqMessenger::makeLogEntry(const std::string& templateKey, const std::string& name, std::int32_t level,
                                   bool wording)
{
    betaStuff::reporting("QZm.makeLogEntry2", [&] {
        if (wording) {
            QZmessengerServer::makeLogEntry(templateKey, name, level, true);
            return;
        }
        // The application speaks of items where the base speaks of a message.
        std::string line = logTemplate(templateKey);
        if (line.starts_with("Message "))
            line.replace(0, 7, "Items");
        text::replaceFirst(line, "$1", name);
        makeLogEntry(line, level);
    });
}

bool VelloqMessenger::keepMessage(const std::string& messageID)
{
    bool result = false;
    betaStuff::reporting("VLQm.keepMessage", [&] {
        const QZmessageRef msg = messages->getM(messageID);
        result = msg && !text::equalsIgnoringCase(msg->get(messageKey::OXtype).textValue(), messageKind::file);
    });
    return result;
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

void VelloqMessenger::queueNewMessageDoSend(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg,
                                            const listRef& dests, const QZtransferProgressRef& progress)
{
    betaStuff::reporting("VLQ.queueNewmessageDoSend", [&] { fileAndSend(delivery, msg, dests, progress); });
}

} // namespace velloq
