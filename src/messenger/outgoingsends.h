#pragma once
// The road of a new send up to the store: the message is built in a sender
// thread (qzsenderthread.h) from the text, the destinations, the extras and
// the attacher's items, stored and queued by the messenger while its bundle
// is still written. Building a bundle takes a while, so the send is on
// record before it starts: the folder "unfinished sends" of the data folder
// holds, per message id, the message without its items until the bundle is
// whole. A send that the program did not live to finish goes back to its
// sender at the next start.
#include "messages/oxfhash.h"
#include "messages/qzmessage.h"
#include "platform/dictionary.h"
#include "platform/folderitem.h"
#include "platform/growingfile.h"
#include "transport/qztransferprogress.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class Deliveries;
class MailQueue;
class MailStore;
class MessageKinds;
class MessengerLog;
class QZattachmentsSource;
class QZnode;
class RequeueNotices;
class ReturningMail;

class OutgoingSends {
public:
    // The folder of the data folder that records each send with items.
    static constexpr const char* unfinishedSendsName = "unfinished sends";

    // The roads a send hands its message to.
    struct Roads {
        // A new send is stored and sent.
        MailQueue& queue;
        // A send that the last run did not finish goes back to its sender;
        // the road's policy says which kinds go back, for the log's wording.
        ReturningMail& returning;
        // A send whose delivery the last run cut short goes again.
        RequeueNotices& requeuing;
        // A send whose bundle cannot be written whole is deleted, its sends ended.
        Deliveries& deliveries;
    };

    // The record is kept in dataFolder; each message's envelope takes the
    // subject of its kind.
    OutgoingSends(MailStore& mailStore, QZnode& ownNode, MessengerLog& logLines, const MessageKinds& kinds,
                  const FolderItem& dataFolder, Roads roads);
    OutgoingSends(const OutgoingSends&) = delete;
    OutgoingSends& operator=(const OutgoingSends&) = delete;

    // extras may be nullptr; progress and attacher too. The send lets go of
    // the attacher as soon as its bundle is whole, before the message's
    // connections open: the items of a folder of many files take a while to
    // free, and a receiver gives a connection a few seconds between its
    // connect and its first bytes. In the items wording the send logs the
    // queued line ("Items to $1 queued" with text and items for kinds that
    // are returned, "Message to $1 queued" for the others), and the queueing
    // step none.
    void send(const std::string& messageID, const std::string& text, const listRef& dests,
              const QZtransferProgressRef& progress, std::shared_ptr<QZattachmentsSource> attacher,
              const DictionaryRef& extras, std::int32_t folderAfterSend);
    // Whether a send of messageID is on record.
    bool onRecord(const std::string& messageID) const { return unfinishedSends->defined(messageID); }
    // The message is stored: its record goes, unless its bundle is still written.
    void stored(const std::string& messageID);
    // Each send on record (the program ended while its bundle was built) is
    // stored, without its bundle, and returned to its sender with the
    // "Delivery Failed" notice; one stored while its bundle was being
    // written loses it the same way, unless the bundle was whole on disk:
    // then only its delivery was cut short, and it waits for its people and
    // goes again. Run by the assembly once its return policy is set, so
    // that the return takes its form of returned mail.
    void returnUnfinishedSends();

private:
    // The message that send queues: made by the node, with the extras in
    // their order and this node's name as "orig", under a fresh id when the
    // store already holds messageID; nullptr when there is no destination or
    // the node made none.
    QZmessageRef makeOutgoingMessage(const std::string& messageID, const std::string& text, const listRef& dests,
                                     QZattachmentsSource* attacher, const DictionaryRef& extras);
    // makeOutgoingMessage's message, without the record of the send.
    QZmessageRef buildOutgoingMessage(const std::string& messageID, const std::string& text, const listRef& dests,
                                      QZattachmentsSource* attacher, const DictionaryRef& extras);
    // Queues a message that send made with attacher: a bundle that the
    // attacher has still to write is written while the message is sent, and
    // a bundle that cannot be written whole deletes the message.
    void queueNewSend(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                      std::int32_t folderAfterSend, std::shared_ptr<QZattachmentsSource> attacher);
    void returnUnfinishedSend(const std::string& messageID);
    // The record of a send whose bundle is still written notes, the moment
    // the bundle is whole, that it is.
    void noteWhenBundleWhole(const std::string& messageID, QZmessage& msg);
    void followBundle(const std::string& messageID, const GrowingFileRef& bundle);
    void recordBundleWhole(const std::string& messageID);
    // The stored message of the send on record, whose bundle was whole,
    // goes again when somebody still waits for it; false, and nothing done,
    // otherwise.
    bool resumeCutShortSend(const std::string& messageID);

    MailStore& store;
    QZnode& node;
    MessengerLog& log;
    const MessageKinds& kindTable;
    Roads roads;
    // message id -> the message without its items, while its bundle is built.
    OXfHashRef unfinishedSends;
};

} // namespace velloq
