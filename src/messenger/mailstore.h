#pragma once
// The message store of a messenger: two folders of the data folder,
// "messages" and "envelopes", one file per message id each, with the cache
// of the envelopes, the index of the mail waiting for each destination and
// the expiration queue of their return dates and deferred sends. A message
// is always written before its envelope and removed before it. Every part
// of the messenger is handed the store when it is made.
#include "foundation/fhash.h"
#include "foundation/storedhash.h"
#include "messages/oxfhash.h"
#include "messages/picturestore.h"
#include "messages/qzenvelope.h"
#include "messages/qzenvelopedelivery.h"
#include "messages/qzexpirationqueue.h"
#include "messages/qzmessage.h"
#include "messenger/qzenvelopeiterator.h"
#include "messenger/waitingmail.h"
#include "platform/folderitem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velloq {

class logger;
class QZmessengerClient;
class QZmessengerOperations;

class MailStore {
public:
    // The folders of envelopes: received messages, and messages this node sends.
    static constexpr std::int32_t folderReceived = 1;
    static constexpr std::int32_t folderSent = 2;

    // Opens the store in dataFolder (making its folders when missing), whose
    // envelopes take their pictures from pictures and whose messages keep
    // their bundles in attachmentsFolder. expiryActions is what the
    // expiration queue does when a message's time comes; storeClient, told of
    // every deletion, may be nullptr.
    MailStore(const FolderItem& dataFolder, PictureStoreRef pictures, const FolderItem& attachmentsFolder, logger* log,
              QZmessengerClient* storeClient, QZmessengerOperations& expiryActions);
    MailStore(const MailStore&) = delete;
    MailStore& operator=(const MailStore&) = delete;

    // message id -> envelope; every envelope read or written stays cached,
    // and the cached object is the one every operation changes.
    const storedHashRef& envelopes() const { return envelopes_; }
    // The folder of envelopes under the cache, which the start-up restore reads.
    fHash& envelopeFiles() const { return *envelopeFiles_; }
    // message id -> message; every read loads the file anew.
    const OXfHashRef& messages() const { return messages_; }
    // The pictures of the store's envelopes, for an envelope made here.
    const PictureStoreRef& pictures() const { return pictures_; }
    // Which stored messages wait for which destination.
    WaitingMail& waiting() { return waitingMail; }
    QZexpirationQueue& expirationQueue() const { return *expirationQueue_; }
    // The folder of the bundles that stored messages name.
    const FolderItem& attachmentsFolder() const { return attachments; }
    // The log of the messenger's node.
    logger* log() const { return log_; }

    // The bytes free for the data folder, against which the disk reserve
    // (storeroom.h) is measured; a measure of nullptr checks nothing. Tests
    // put a figure of their own in its place.
    std::uint64_t freeDiskSpace() const;
    void setFreeDiskSpace(std::function<std::uint64_t()> measure) { freeDiskSpace_ = std::move(measure); }

    // A message id of digits that no stored message has and that this run
    // has not handed out before: the microsecond count, counted up until it
    // is free. Control messages and receipts take theirs from here.
    std::string newMessageID();
    // Message, then envelope; false with why when either could not be
    // written, the message then removed again unless it was stored before.
    bool storeMessageAndEnvelope(const std::string& messageID, const QZmessageRef& msg, const QZenvelopeRef& envelope,
                                 std::string& why);
    // Writes a changed envelope over its file; false, with a log line naming
    // the message and the reason, when the disk has no room for it. The file
    // then keeps the last envelope written, and the envelope in memory stays
    // ahead of it until a later rewrite succeeds. That is safe: what it may
    // hold beyond the file is a delivery made (sent again after a restart, a
    // duplicate that the receiver recognises and does not take again), a
    // failure noted, a folder, a status or an earlier return date.
    bool rewriteEnvelope(const std::string& messageID, const QZenvelopeRef& envelope);
    // Removes message, envelope and bundle, in that order; tells the client unless folderID is negative.
    void deleteMessage_(const std::string& messageID, std::int32_t folderID);
    // The undelivered message under key waits on: what was under way when the
    // last run ended is pending again, and it is filed for its return date,
    // under its people and under its author (its message read for that).
    void keepWaiting(const std::string& key, const QZenvelopeDeliveryRef& delivery);
    QZenvelopeIteratorRef iterateEnvelopes();

private:
    logger* log_;
    QZmessengerClient* client;
    // Before the envelopes, which hold them.
    PictureStoreRef pictures_;
    FolderItem attachments;
    std::function<std::uint64_t()> freeDiskSpace_;
    OXfHashRef messages_;
    fHashRef envelopeFiles_;
    storedHashRef envelopes_;
    WaitingMail waitingMail;
    std::unique_ptr<QZexpirationQueue> expirationQueue_;
    std::uint64_t lastIssuedID = 0;
};

} // namespace velloq
