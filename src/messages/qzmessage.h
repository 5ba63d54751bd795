#pragma once
// The message record: a string-keyed table whose pairs keep the order in
// which their keys were first set. It has two text forms. The message text
// goes to one destination: per key in order a text pair (key CR LF value CR
// LF) or, for the bundle, a file pair (key "." length CR LF, then the file's
// bytes), and "." CR LF at the end. The store form is the same with the
// bundle's absolute path as a text pair, joined into one text. The record
// does nothing on the network; the node streams its encoded form.
#include "bundle/qzattachments.h"
#include "foundation/hash.h"
#include "foundation/list.h"
#include "foundation/serializable.h"
#include "messages/personproof.h"
#include "messages/receivedplacement.h"
#include "platform/folderitem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velloq {

class GrowingFile;
class QZnodeInfo;
class logger;

// How the message reached this node, as the node saw it arrive. Kept in
// memory only: never stored, sent or cloned.
struct MessageArrival {
    // Handed by this node to its own name, without a connection.
    bool local = false;
    // The peer's address, and whether the message came under the node's cipher.
    std::string peerAddress{};
    bool enciphered = false;
    // The sender of the header was known at this very address before the
    // message came (a known person's new address is recorded on arrival,
    // so the record alone no longer tells).
    bool senderAtKnownAddress = false;
    // What the sender's word weighs in the people list: the key that
    // opened the message, or a LAN without a password; none for a plain
    // message under the password.
    std::optional<PersonProof> proof{};
};

class QZmessage : public aHash, public Serializable {
public:
    // The encoded form: text pieces and bundle files in sending order;
    // consecutive text pieces are merged into one.
    using EncodedItem = std::variant<std::string, FolderItem>;
    using EncodedMessage = std::vector<EncodedItem>;

    // The type tag of a stored message.
    static constexpr const char* typeTag = "QZme";

    // An empty record that logs nowhere, for a typed value; a stored bundle
    // path read into it names no bundle.
    QZmessage();
    // An empty record for the receiving connection of a node: what it drops
    // while reading is logged to log, the node's log.
    explicit QZmessage(logger* log);
    // An empty record whose stored bundle paths are read as files of the
    // attachments folder, for a node's message store, logging to its log.
    QZmessage(FolderItem attachmentsFolder, logger* log);
    // The header "plat", "vers", "fromFlags", "from", "type", "date" and, when
    // to is not empty, "to", in that order; date is the current time. The
    // record logs to the node's log.
    QZmessage(const std::string& messageType, const QZnodeInfo& node, const std::string& to);
    QZmessage(const std::string& messageType, const QZnodeInfo& node, const std::string& to, double date);
    ~QZmessage() override;

    // A key set for the first time goes to the end of the key order; setting
    // it again, in any case, keeps its place.
    void set(const std::string& key, const Variant& value) override;
    void deleteKey(const std::string& key) override;
    // Empties the record and its key order, so that keys set afterwards are
    // encoded once each and in their new order.
    void clear() override;
    // A new record with the same pairs in the same key order; objects (the
    // bundle file, the catalog) are shared, not copied.
    hashRef clone() override;
    // Empties the record and its key order; the encoded form stays.
    void initialize();

    // Encodes the record as the message text (pathsOnly false) or the store
    // form (pathsOnly true). Each call makes a new list, so a list handed out
    // earlier stays as it was. destName plays no part in the result. A
    // failure rises to the caller's entry; the answer is never nullptr. A
    // pair given as extra goes just before the bundle (last where there is
    // none), in place of the record's own under its key: a value of one send,
    // which the record, shared with the others, never holds.
    std::shared_ptr<EncodedMessage> buildEncodedMessage(const std::string& destName, bool pathsOnly,
                                                        const std::pair<std::string, Variant>& extra = {});
    void addPair(const std::string& key, const std::string& value);
    void addPair(const std::string& key, const FolderItem& file);
    void addFileToMessage(const FolderItem& file);
    // The catalog's pair, written into the pieces as it is read.
    void addCatalogPair(const std::string& key, const attachmentsCatalog& catalog);
    // Text goes in pieces of at most maxTextPiece bytes: each piece travels
    // as one enciphered block, which a receiver takes up to a few MiB.
    void addStringToMessage(std::string_view text);
    static constexpr std::size_t maxTextPiece = 1u << 20;
    void closeMessage();
    // The last encoded form (in part after a failure), or nullptr before the first one and after serialize.
    const std::shared_ptr<EncodedMessage>& encodedMessage() const { return encodedMessage_; }
    // Bytes of the last encoded form: its text pieces plus its files.
    std::int64_t encodedMessageSize() const { return encodedMessageSize_; }
    // Every key once, in the order in which it was first set.
    const std::vector<std::string>& order() const { return order_; }

    // Stores one pair read from a message text or a store form. Besides the
    // catalog and the bundle, a message holds plain values: a pair holding
    // an object, or one that cannot be read, is dropped; an unexpected
    // failure is logged, never reported as fatal, since the pair came from
    // outside.
    void decodeAndSet(const std::string& key, const std::string& value);
    // The same for a pair that a peer sent: an object of a kind the protocol
    // never sends under its key (peerobjects.h) is dropped with a log line,
    // and so is a catalog of more than attachmentsCatalog::maxEntriesFromPeer
    // entries or with items deeper than attachmentsCatalog::maxLevelsFromPeer.
    void decodeAndSetFromPeer(const std::string& key, const std::string& value);
    // A reader of a catalog that a peer sends, with the caps of one.
    static attachmentsCatalog::Reader catalogReaderForPeer();
    // Stores under key the catalog that the reader read; one it refused is
    // dropped with a log line.
    void setCatalog(const std::string& key, attachmentsCatalog::Reader& reader);
    // Reads a store form into this record, adding to what it holds; stops at
    // "." or at a line without its CR LF. Always true.
    bool unserialize(const std::string& text) override;
    // The store form; a failure to encode the record rises to the caller.
    std::string serialize() override;
    std::string type() const override { return typeTag; }
    // The log of the node the record belongs to; nullptr logs nowhere.
    logger* log() const { return log_; }

    // Sets "encsCat" to the catalog and, when the bundle file exists, "encs"
    // to the bundle. Both kinds of bundle go under the same keys; the
    // receiver tells them apart by the catalog.
    void setAttachments(const QZattachments* attachments, bool macBinary);
    // Deletes each bundle of "encs" and "encsMac" with its unpack folder, and
    // lets go of the items placed on arrival.
    void deleteAttachments();
    // Forgets the bundle and its catalog: their keys go, the files stay.
    void dropAttachmentKeys();
    // The bundle under "encs" while it is still being written (or failed to
    // be); nullptr once it is whole, and for a message without one.
    std::shared_ptr<GrowingFile> growingBundle();
    // Deletes the bundle's unpack folder with everything in it (links are
    // deleted, never followed), then the bundle file. Failures are logged.
    void deleteAttachmentsBundle(const FolderItem& bundle);
    // Converts "text" into UTF-8 from the encoding named by "encoding", and
    // then names UTF-8 there, so converting twice changes nothing.
    void setMesssageTextEncoding();
    // A bundle, or items placed on arrival.
    bool hasAttachments();
    // "to" as text; the empty text when it is absent.
    std::string getTo();
    // Splits the recipients into plain, copy and blind-copy names, each
    // joined by ";": the names of "to" that "ccDestNames" holds go to cc,
    // those that "bccDestNames" holds to bcc, the rest to to.
    void fillDestNameStrings(std::string& to, std::string& cc, std::string& bcc);
    // Appends to toList the names of "to" that are neither copy nor blind-copy
    // recipients; replaces ccList by "ccDestNames" when it is defined.
    void getToCCDestNames(const listRef& toList, listRef& ccList);

    // How the message reached this node (declared outside the class: clang
    // cannot tell a nested struct with member initializers default-constructible
    // inside std::optional).
    using Arrival = MessageArrival;
    // Absent for a message made here or read from the store.
    std::optional<Arrival> arrival;
    // A peer's catalog was dropped as too large: its bundle cannot be
    // unpacked. Kept in memory only.
    bool droppedPeerCatalog = false;
    // The bundle's items, placed while they arrived, in place of a bundle
    // file under "encs". Kept in memory only: never stored, sent or cloned.
    receivedPlacementRef placed;
    // The digests of the bundle's bytes as they came from a peer
    // (bundle/bundledigest.h), by which a copy of the message is known again
    // without reading its bundle back: the fast kind, and the earlier
    // builds' kind where the receiver asked for it; empty for a message
    // without one. Kept in memory only.
    std::string arrivedBundleDigest;
    std::string arrivedEarlierBundleDigest;

protected:
    // Stores under key the bundle file named by the digits at the end of the
    // stored path, in the attachments folder given at construction; the folder part of the
    // path is ignored, so no path read from outside leads anywhere else.
    void decodeAndSetAttachments(const std::string& key, const std::string& path);

private:
    void decodePair(const std::string& key, const std::string& value, bool fromPeer);

    std::vector<std::string> order_;
    // Where the bundles of stored paths are; empty: nowhere.
    FolderItem attachmentsFolder_;
    // The log of the node the record belongs to; nullptr logs nowhere.
    logger* log_ = nullptr;
    std::shared_ptr<EncodedMessage> encodedMessage_;
    std::int64_t encodedMessageSize_ = 0;
};

using QZmessageRef = std::shared_ptr<QZmessage>;

} // namespace velloq
