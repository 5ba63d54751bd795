/*
 * Holds a message as a hash table plus a separate list of its keys, which set, deleteKey and clear
 * keep in step, since the encoded text depends on that order. Going out, buildEncodedMessage walks
 * the key list and the add methods append to one shared list of pieces and its byte count;
 * serialize joins the same pieces into one text. Coming in, unserialize or a connection feeds
 * pairs one at a time to decodePair, which picks the reading by key. Long walks yield to other
 * threads, so the record may change between two steps of a loop.
 */
#include "messages/qzmessage.h"

#include "bundle/attachmentsstuff.h"
#include "foundation/fileutilities.h"
#include "foundation/listutilities.h"
#include "foundation/qzstuff.h"
#include "foundation/stringutilities.h"
#include "messages/inputerror.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messages/peerobjects.h"
#include "messages/qznodeinfo.h"
#include "messages/textencoding.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/growingfile.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <QCoreApplication>

#include <initializer_list>
#include <utility>

namespace velloq {
namespace {

constexpr std::string_view lineEnd = "\r\n";

// Case is ignored here as in set and deleteKey, so a key gets the same treatment however it was
// spelled.
bool isOneOf(const std::string& key, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (text::equalsIgnoringCase(key, name))
            return true;
    return false;
}

// Header values travel unescaped, as plain text.
bool isHeaderKey(const std::string& key)
{
    using namespace messageKey;
    return isOneOf(key, {plat, vers, fromFlags, from, type});
}

bool isCatalogKey(const std::string& key)
{
    return isOneOf(key, {messageKey::encsCatMac, messageKey::encsCat});
}

bool isBundleKey(const std::string& key)
{
    return isOneOf(key, {messageKey::encsMac, messageKey::encs});
}

// The trailing decimal digits of text; empty when it does not end in one.
std::string trailingDigits(const std::string& text)
{
    // The digits are taken as text, so leading zeros stay: "store/12a007" gives "007", and
    // "store/12a" gives the empty text.
    std::size_t start = text.size();
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    return text.substr(start);
}

// An item that never exists, for a bundle whose stored path names no bundle.
FolderItem missingBundle()
{
    // Qt knows the application's folder only once an application object exists; without one the
    // path starts empty.
    const std::string appFolder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString() : std::string();
    return FolderItem(appFolder).child("__x");
}

} // namespace

QZmessage::QZmessage()
{
    initialize();
}

QZmessage::QZmessage(logger* log)
    : log_(log)
{
    initialize();
}

QZmessage::QZmessage(FolderItem attachmentsFolder, logger* log)
    : attachmentsFolder_(std::move(attachmentsFolder))
    , log_(log)
{
    initialize();
}

QZmessage::QZmessage(const std::string& messageType, const QZnodeInfo& node, const std::string& to)
    : QZmessage(messageType, node, to, Clock::current().now())
{
}

// The set calls below run this class's own override, so the header keys enter the key order as
// they enter the table.
QZmessage::QZmessage(const std::string& messageType, const QZnodeInfo& node, const std::string& to, double date)
    : attachmentsFolder_(node.attachmentsFolder())
    , log_(node.log())
{
    initialize();
    // The receiver takes the first four pairs by position as the sender's
    // platform, version, flags and name.
    set(messageKey::plat, QZstuff::QZNplatform);
    set(messageKey::vers, node.version());
    set(messageKey::fromFlags, node.myFlags());
    set(messageKey::from, node.myname());
    set(messageKey::type, messageType);
    set(messageKey::date, date);
    // An empty destination leaves the key undefined rather than set to an empty text.
    if (!to.empty())
        set(messageKey::to, to);
}

QZmessage::~QZmessage() = default;

void QZmessage::initialize()
{
    aHash::init();
    order_.clear();
}

// The test for a known key must come before the table is written: afterwards every key would look
// known and a new one would never enter the order, so it would never be encoded.
void QZmessage::set(const std::string& key, const Variant& value)
{
    if (!defined(key))
        order_.push_back(key);
    aHash::set(key, value);
}

void QZmessage::deleteKey(const std::string& key)
{
    const std::size_t n = order_.size();
    // Both bounds are needed because the loop yields: n ends the walk when keys are added
    // meanwhile, and the current size keeps the index valid when keys are removed.
    for (std::size_t i = 0; i < n && i < order_.size(); ++i) {
        if (text::equalsIgnoringCase(order_[i], key)) {
            order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        yieldToOtherThreads();
    }
    aHash::deleteKey(key);
}

void QZmessage::clear()
{
    aHash::clear();
    order_.clear();
}

// Only the pairs, the attachments folder and the log go over. The copy starts without an encoded
// form, arrival data or placed items.
hashRef QZmessage::clone()
{
    auto copy = std::make_shared<QZmessage>(attachmentsFolder_, log_);
    // A copy of the order: the walk yields, and this record may change meanwhile.
    const std::vector<std::string> keys = order_;
    for (const std::string& key : keys) {
        copy->set(key, get(key));
        yieldToOtherThreads();
    }
    return copy;
}

// The add methods write through encodedMessage_, which is null before the first call of this
// method and again after serialize, so this must run before them. Pairs are chosen by key: header
// values go as plain text, the date as a number's text, catalogs and bundles by their own forms,
// and the rest as typed strings. A value that has no typed form is left out together with its key.
std::shared_ptr<QZmessage::EncodedMessage> QZmessage::buildEncodedMessage(const std::string& /*destName*/,
                                                                          bool pathsOnly,
                                                                          const std::pair<std::string, Variant>& extra)
{
    encodedMessage_ = std::make_shared<EncodedMessage>();
    encodedMessageSize_ = 0;
    std::string extraTyped;
    bool extraPending = !extra.first.empty() && SerializableStuff::variantToTypedString(extra.second, extraTyped);
    // The count is fixed at the start, so a key appended during the walk is not part of this
    // encoding.
    const std::size_t n = order_.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The yield below lets another thread remove keys. Going on would send a message with
        // pairs silently left out, so the encoding fails instead.
        if (i >= order_.size())
            throw OutOfBoundsException("key " + std::to_string(i) + " of a message whose keys went down to "
                                       + std::to_string(order_.size()) + " while it was encoded");
        // A copy, not a reference: a set by another thread during the yield may move the list's
        // storage.
        const std::string key = order_[i];
        // The record's own pair under the extra key is skipped wherever it stands, so that key
        // never travels twice.
        if (!extra.first.empty() && text::equalsIgnoringCase(key, extra.first))
            continue;
        const Variant value = get(key);
        if (isHeaderKey(key)) {
            addPair(key, value.textValue());
        } else if (text::equalsIgnoringCase(key, messageKey::date)) {
            addPair(key, stringUtilities::doubleToString(value.doubleValue()));
        } else if (isCatalogKey(key)) {
            auto catalog = value.objectAs<attachmentsCatalog>();
            if (!catalog)
                throw NilObjectException("the message's " + key + " holds no attachments catalog");
            addCatalogPair(key, *catalog);
        } else if (isBundleKey(key)) {
            auto bundle = value.objectAs<FolderItem>();
            if (!bundle)
                throw NilObjectException("the message's " + key + " holds no bundle file");
            // Ahead of the bundle: a receiver that refuses the message before
            // the bundle's first byte answers with what it asks.
            if (std::exchange(extraPending, false))
                addPair(extra.first, extraTyped);
            if (pathsOnly)
                addPair(key, bundle->absolutePath());
            else
                addPair(key, *bundle);
        } else if (!key.empty()) {
            std::string typed;
            if (SerializableStuff::variantToTypedString(value, typed))
                addPair(key, typed);
        }
        yieldToOtherThreads();
    }
    if (extraPending)
        addPair(extra.first, extraTyped);
    closeMessage();
    return encodedMessage_;
}

// With key "to" and value "ann" this adds "to", CR LF, "ann", CR LF: 9 bytes. The value is not
// escaped, so one holding a CR LF would be read back as two lines.
void QZmessage::addPair(const std::string& key, const std::string& value)
{
    addStringToMessage(std::string(key).append(lineEnd).append(value).append(lineEnd));
}

// A 5-byte file under "encs" adds the line "encs.5" with its CR LF, 8 bytes, and then the file as
// an item of its own, so the size grows by 13. No CR LF follows the file's bytes; the length alone
// marks their end.
void QZmessage::addPair(const std::string& key, const FolderItem& file)
{
    // The length in full 64 bits: a bundle of 2 GiB or more is framed right.
    addStringToMessage((key + "." + std::to_string(file.length())).append(lineEnd));
    addFileToMessage(file);
}

void QZmessage::addFileToMessage(const FolderItem& file)
{
    encodedMessageSize_ += static_cast<std::int64_t>(file.length());
    encodedMessage_->push_back(file);
}

// The value line joins key and value with "." and pairs with ":". A catalog of the pairs a, 1 and
// b, 2 gives "a.1:b.2", and an empty catalog gives an empty line.
void QZmessage::addCatalogPair(const std::string& key, const attachmentsCatalog& catalog)
{
    // Pair by pair: the text of a large catalog is never made whole.
    addStringToMessage(key);
    addStringToMessage(lineEnd);
    bool first = true;
    catalog.catalog->forEach([&](std::string_view pairKey, std::string_view value) {
        if (!first)
            addStringToMessage(":");
        first = false;
        addStringToMessage(pairKey);
        addStringToMessage(".");
        addStringToMessage(value);
    });
    addStringToMessage(lineEnd);
}

void QZmessage::addStringToMessage(std::string_view text)
{
    // Bytes, not characters: the sender counts this size against the bytes it writes.
    encodedMessageSize_ += static_cast<std::int64_t>(text.size());
    while (!text.empty()) {
        // After a bundle file the last item is no text, so a new piece begins and the text stays
        // behind the file in sending order.
        auto* last = encodedMessage_->empty() ? nullptr : std::get_if<std::string>(&encodedMessage_->back());
        if (!last || last->size() >= maxTextPiece) {
            encodedMessage_->push_back(std::string());
            last = &std::get<std::string>(encodedMessage_->back());
        }
        // Text is cut where the piece is full: with 1,048,570 bytes in the last piece, a text of
        // 10 bytes puts 6 there and 4 into a new piece. The take is at least 1, since a full piece
        // was replaced above, so the loop ends.
        const std::size_t take = std::min(text.size(), maxTextPiece - last->size());
        // Grown as usual, but never past a piece, so that a large catalog
        // fills its pieces to the byte (reserve would double past it).
        if (last->size() + take > last->capacity()) {
            std::string grown;
            grown.reserve(std::min(maxTextPiece, std::max(last->size() + take, 2 * last->capacity())));
            grown.append(*last);
            last->swap(grown);
        }
        last->append(text.substr(0, take));
        text.remove_prefix(take);
    }
}

void QZmessage::closeMessage()
{
    addStringToMessage(".");
    addStringToMessage(lineEnd);
}

void QZmessage::decodeAndSet(const std::string& key, const std::string& value)
{
    decodePair(key, value, false);
}

void QZmessage::decodeAndSetFromPeer(const std::string& key, const std::string& value)
{
    decodePair(key, value, true);
}

// A pair that fails to read is logged and skipped, so the pairs after it are still taken.
void QZmessage::decodePair(const std::string& key, const std::string& value, bool fromPeer)
{
    try {
        // The date is kept as the text that came; buildEncodedMessage turns it into a number when
        // the record is encoded again.
        if (isHeaderKey(key) || text::equalsIgnoringCase(key, messageKey::date)) {
            set(key, value);
        } else if (isCatalogKey(key)) {
            attachmentsCatalog::Reader reader = fromPeer ? catalogReaderForPeer() : attachmentsCatalog::Reader();
            reader.read(value);
            setCatalog(key, reader);
        } else if (isBundleKey(key)) {
            decodeAndSetAttachments(key, value);
        } else {
            Variant decoded;
            const bool read = fromPeer ? peerObjects::readTypedString(log_, key, value, decoded, "QZmessage")
                                       : SerializableStuff::typedStringToVariant(value, decoded);
            if (read)
                set(key, decoded);
        }
    } catch (const RuntimeException& e) {
        logInputError(log_, e, "decodeAndSet", "cannot read the message pair " + nameCheck::quoted(key));
    }
}

// Reads lines two by two. In "a", CR LF, "b", CR LF, ".", CR LF the key ends at 1, the value runs
// from 3 to 4, and the next key starts at 6, where "." ends the walk. A key whose value line has
// no CR LF is dropped.
bool QZmessage::unserialize(const std::string& text)
{
    std::size_t position = 0;
    for (;;) {
        const std::size_t keyEnd = text.find(lineEnd, position);
        if (keyEnd == std::string::npos)
            break;
        const std::string key = text.substr(position, keyEnd - position);
        if (key == ".")
            break;
        const std::size_t valueStart = keyEnd + lineEnd.size();
        const std::size_t valueEnd = text.find(lineEnd, valueStart);
        if (valueEnd == std::string::npos)
            break;
        position = valueEnd + lineEnd.size();
        decodeAndSet(key, text.substr(valueStart, valueEnd - valueStart));
        yieldToOtherThreads();
    }
    // Only after the last pair, because the text and its encoding may come in either order and the
    // conversion needs both.
    setMesssageTextEncoding();
    return true;
}

// With pathsOnly set no file item is made, so the counted size is exactly the length of the result
// and one reservation is enough.
std::string QZmessage::serialize()
{
    const std::shared_ptr<EncodedMessage> items = buildEncodedMessage("any", true);
    std::string out;
    out.reserve(static_cast<std::size_t>(encodedMessageSize_));
    for (EncodedItem& item : *items) {
        if (auto* piece = std::get_if<std::string>(&item)) {
            out += *piece;
            // Let go of each piece once copied: a large catalog is held twice no longer than a piece.
            std::string().swap(*piece);
        }
        yieldToOtherThreads();
    }
    // The pieces were emptied above, so the list is dropped rather than left for encodedMessage()
    // to hand out.
    encodedMessage_.reset();
    return out;
}

// The catalog is set even when the bundle file does not exist; a missing bundle object leaves the
// record untouched.
void QZmessage::setAttachments(const QZattachments* attachments, bool /*macBinary*/)
{
    if (!attachments || !attachments->bundle)
        return;
    set(messageKey::encsCat, attachments->catalog);
    if (attachments->bundle->exists())
        set(messageKey::encs, attachments->bundle);
}

// A stored "/old/place/417" becomes the item "417" in this record's attachments folder. A path
// without digits at its end, or a record without a folder, still gets the key, with an item that
// does not exist.
void QZmessage::decodeAndSetAttachments(const std::string& key, const std::string& path)
{
    const std::string digits = trailingDigits(path);
    if (!digits.empty() && !attachmentsFolder_.path().empty())
        set(key, std::make_shared<FolderItem>(attachmentsFolder_.child(digits)));
    else
        set(key, std::make_shared<FolderItem>(missingBundle()));
}

attachmentsCatalog::Reader QZmessage::catalogReaderForPeer()
{
    return attachmentsCatalog::Reader(attachmentsCatalog::maxEntriesFromPeer, attachmentsCatalog::maxPairFromPeer,
                                      attachmentsCatalog::maxLevelsFromPeer);
}

void QZmessage::setCatalog(const std::string& key, attachmentsCatalog::Reader& reader)
{
    if (auto catalog = reader.finish()) {
        set(key, std::move(catalog));
        return;
    }
    // The bundle the catalog described goes with it.
    droppedPeerCatalog = true;
    QZstuff::QZNlog(log_, 3, "QZmessage",
                    "dropped a peer's catalog " + nameCheck::quoted(key) + " with " + reader.refusal());
}

// The file being written is looked up by the bundle's path, so the key must already hold the
// bundle for it to be found.
std::shared_ptr<GrowingFile> QZmessage::growingBundle()
{
    const auto bundle = get(messageKey::encs).objectAs<FolderItem>();
    return bundle ? GrowingFile::find(bundle->path()) : nullptr;
}

// The keys stay defined and go on naming the deleted files until dropAttachmentKeys removes them.
void QZmessage::deleteAttachments()
{
    placed.reset();
    for (const char* key : {messageKey::encs, messageKey::encsMac})
        if (auto bundle = get(key).objectAs<FolderItem>())
            deleteAttachmentsBundle(*bundle);
}

// Items placed on arrival are not touched, so hasAttachments still answers true for a message that
// has them.
void QZmessage::dropAttachmentKeys()
{
    for (const char* key : {messageKey::encs, messageKey::encsCat, messageKey::encsCatMac, messageKey::encsMac})
        if (defined(key))
            deleteKey(key);
}

void QZmessage::deleteAttachmentsBundle(const FolderItem& bundle)
{
    // The unpack folder is worked out from the bundle item. A failure to delete it is only logged,
    // and the bundle file is still removed.
    const FolderItem unpacked = attachmentsStuff::getAttachmentFolderFromBundle(bundle);
    fileUtilities::fileUtilsFullDelete(unpacked);
    if (unpacked.exists() || unpacked.isSymbolicLink())
        QZstuff::QZNlog(log_, 3, "QZmessage", "cannot delete " + unpacked.path().string());
    try {
        bundle.remove();
    } catch (const IOException& e) {
        QZstuff::QZNlog(log_, 3, "QZmessage", e.what());
    }
}

void QZmessage::setMesssageTextEncoding()
{
    if (!defined(messageKey::text) || !defined(messageKey::encoding))
        return;
    const Variant code = get(messageKey::encoding);
    const Variant message = get(messageKey::text);
    // Both came from outside: anything but a number and a text is left alone.
    const auto kind = code.kind();
    if (!message.isText()
        || (kind != Variant::Kind::Integer && kind != Variant::Kind::Double && kind != Variant::Kind::Text))
        return;
    std::string converted;
    // Text and encoding change together or not at all: when the conversion fails, both keep what
    // came, so the text never carries the wrong label.
    if (textEncoding::convertToUTF8(message.textValue(), code.integerValue(), converted)) {
        set(messageKey::text, converted);
        set(messageKey::encoding, textEncoding::UTF8);
    }
}

// Goes by the keys, not by the files on disk: a bundle that has been deleted still counts while
// its key is defined.
bool QZmessage::hasAttachments()
{
    return defined(messageKey::encs) || defined(messageKey::encsMac) || placed;
}

std::string QZmessage::getTo()
{
    return get(messageKey::to).textValue();
}

// With "to" as "a;b;c", copies "b" and blind copies "c", the results are "a", "b" and "c". A name
// in both lists counts as a copy, because that list is asked first, and a copy name that is not in
// "to" appears nowhere. The three results are replaced, not added to.
void QZmessage::fillDestNameStrings(std::string& to, std::string& cc, std::string& bcc)
{
    const listRef toList = listUtilities::splitList(get(messageKey::to).textValue(), ";");
    const listRef ccList = listUtilities::splitList(get(messageKey::ccDestNames).textValue(), ";");
    const listRef bccList = listUtilities::splitList(get(messageKey::bccDestNames).textValue(), ";");
    std::string toNames, ccNames, bccNames;
    const int n = toList->len();
    for (int i = 0; i < n; ++i) {
        const std::string name = toList->get(i).textValue();
        if (listUtilities::inStringList(name, ccList))
            ccNames += ";" + name;
        else if (!listUtilities::inStringList(name, bccList))
            toNames += ";" + name;
        else
            bccNames += ";" + name;
        yieldToOtherThreads();
    }
    // Each text began with a separator.
    to = toNames.empty() ? toNames : toNames.substr(1);
    cc = ccNames.empty() ? ccNames : ccNames.substr(1);
    bcc = bccNames.empty() ? bccNames : bccNames.substr(1);
}

// toList must exist and keeps what it already holds. Without "ccDestNames" the caller's own ccList
// stays and is the one the names are checked against, so it must be a usable list on entry.
void QZmessage::getToCCDestNames(const listRef& toList, listRef& ccList)
{
    const listRef bccList = listUtilities::splitList(get(messageKey::bccDestNames).textValue(), ";");
    if (defined(messageKey::ccDestNames))
        ccList = listUtilities::splitList(get(messageKey::ccDestNames).textValue(), ";");
    const listRef names = listUtilities::splitList(getTo(), ";");
    const int n = names->len();
    for (int i = 0; i < n; ++i) {
        const std::string name = names->get(i).textValue();
        if (!listUtilities::inStringList(name, bccList) && !listUtilities::inStringList(name, ccList))
            toList->append(name);
        yieldToOtherThreads();
    }
}

} // namespace velloq
