// The message store: its folders, message ids, the writes and deletions of
// messages and envelopes, and the walk over the stored envelopes.
#include "messenger/mailstore.h"

#include "foundation/qzstuff.h"
#include "messages/envelopefactory.h"
#include "messages/messagekeys.h"
#include "messages/qzmessengeroperations.h"
#include "messenger/qzmessengerclient.h"
#include "transport/presenceproof.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>

namespace velloq {

MailStore::MailStore(const FolderItem& dataFolder, PictureStoreRef pictures, const FolderItem& attachmentsFolder,
                     logger* log, QZmessengerClient* storeClient, QZmessengerOperations& expiryActions)
    : log_(log)
    , client(storeClient)
    , pictures_(std::move(pictures))
    , attachments(attachmentsFolder)
    , freeDiskSpace_([path = dataFolder.path()] {
        std::error_code ec;
        const std::filesystem::space_info space = std::filesystem::space(path, ec);
        // A file system that cannot tell its space holds nothing back: a
        // write that fails there is refused where it fails.
        return ec ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(space.available);
    })
    , messages_(std::make_shared<OXfHash>(std::make_shared<FolderItem>(dataFolder.child("messages")), attachments, log))
    , envelopeFiles_(std::make_shared<fHash>(std::make_shared<FolderItem>(dataFolder.child("envelopes")), "", "",
                                             envelopeMaker(pictures_, log)))
    , envelopes_(std::make_shared<storedHash>(envelopeFiles_))
    , expirationQueue_(std::make_unique<QZexpirationQueue>(expiryActions, log))
{
}

std::string MailStore::newMessageID()
{
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::uint64_t id = std::max(now, lastIssuedID + 1);
    while (messages_->defined(std::to_string(id)) || envelopes_->defined(std::to_string(id)))
        ++id;
    lastIssuedID = id;
    return std::to_string(id);
}

std::uint64_t MailStore::freeDiskSpace() const
{
    return freeDiskSpace_ ? freeDiskSpace_() : std::numeric_limits<std::uint64_t>::max();
}

bool MailStore::storeMessageAndEnvelope(const std::string& messageID, const QZmessageRef& msg,
                                        const QZenvelopeRef& envelope, std::string& why)
{
    const bool stored = messages_->defined(messageID);
    // Mail to send keeps one challenge to the proof of the key from its
    // first store on, for every try and across restarts: a peer of an
    // earlier build counts the pair among those by which it knows a message
    // again, and takes a message sent again under a new one as another.
    // Mail stored before, as mail queued by an earlier build that went
    // without one, is left as it is.
    if (!stored && std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope)
        && !presenceProof::isToken(msg->get(presenceProof::challengeKey).textValue()))
        msg->set(presenceProof::challengeKey, presenceProof::newToken());
    // The message first: an envelope on disk always has its message.
    if (!messages_->trySet(messageID, msg, why))
        return false;
    if (envelopes_->trySet(messageID, envelope, why)) {
        if (const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope)) {
            waitingMail.file(messageID, *delivery);
            waitingMail.fileAuthor(messageID, msg->get(messageKey::orig).textValue());
        }
        return true;
    }
    if (!stored)
        messages_->deleteKey(messageID);
    return false;
}

bool MailStore::rewriteEnvelope(const std::string& messageID, const QZenvelopeRef& envelope)
{
    std::string why;
    if (envelopes_->trySet(messageID, envelope, why))
        return true;
    QZstuff::QZNlog(log_, 2, "QZmessenger", "cannot rewrite the envelope of message " + messageID + ": " + why);
    return false;
}

void MailStore::deleteMessage_(const std::string& messageID, std::int32_t folderID)
{
    // The message before its envelope, and its bundle last: a run that
    // ends in between leaves an envelope without its message, which the
    // next start takes for a deletion cut short, and a bundle that no
    // message names, which the attachments clean-up takes. The other way
    // round it would leave a message without its envelope, which only a
    // store cut short leaves, and which is set aside for the user.
    const QZmessageRef msg = messages_->getM(messageID);
    messages_->deleteKey(messageID);
    envelopes_->deleteKey(messageID);
    waitingMail.forget(messageID);
    if (msg)
        msg->deleteAttachments();
    if (folderID >= 0 && client)
        client->QZmessengerClientMessageDeletedFromFolder(messageID, folderID);
}

void MailStore::keepWaiting(const std::string& key, const QZenvelopeDeliveryRef& delivery)
{
    // Whatever was under way when the last run ended is not any more.
    delivery->clearInProgress();
    expirationQueue_->insert(delivery);
    waitingMail.file(key, *delivery);
    if (const QZmessageRef msg = messages_->getM(key))
        waitingMail.fileAuthor(key, msg->get(messageKey::orig).textValue());
}

QZenvelopeIteratorRef MailStore::iterateEnvelopes()
{
    return std::make_shared<QZenvelopeIterator>(envelopes_);
}

} // namespace velloq
