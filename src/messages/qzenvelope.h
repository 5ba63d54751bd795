#pragma once
// The envelope of one stored message: who the other party is, whether this
// node sent it, its subject, date, folder, id, enclosures, status, flags and
// icon. The messenger keeps one per stored message, under the message id.
// Its stored text is nine typed-value lines (id, date, folderID, subject,
// who, status, sentByMe, enclosures, flags), then, when it has an icon, the
// icon hex text with no line end.
#include "foundation/serializable.h"
#include "messages/picturestore.h"
#include "platform/object.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class QZmessage;
class logger;

// Status codes, compared as texts.
inline constexpr const char* envelopeStatusReceived = "0";
inline constexpr const char* envelopeStatusQueued = "10";
inline constexpr const char* envelopeStatusDelivered = "11";
inline constexpr const char* envelopeStatusDeferred = "13";

class QZenvelope : public Object, public Serializable {
public:
    // Sets nothing; the store's maker fills it with unserialize. Its icon
    // comes from pictures, the picture store of the node whose store reads
    // it, and what it cannot read is logged to log, that node's log
    // (nullptr: nowhere). NilObjectException without a picture store.
    QZenvelope(PictureStoreRef pictures, logger* log);
    // Sets the six fields and status "0" (received); as above.
    QZenvelope(const std::string& messageID, const std::string& party, double when, const std::string& title,
               std::int32_t folder, bool mine, PictureStoreRef pictures, logger* log);
    // The envelope of a message: the other party is its "to" when mine,
    // else its "orig"; the date is its send date "Mdelay" when it has one,
    // else its "date"; its icon, from pictures, the message's "Micon". It
    // logs to the message's log.
    QZenvelope(QZmessage& msg, PictureStoreRef pictures, const std::string& title, std::int32_t folder, bool mine);

    std::string type() const override { return "QZen"; }
    std::string serialize() override;
    // False, leaving the fields as they were, when the text holds fewer than
    // nine lines or a value of the wrong kind; the cause is logged.
    bool unserialize(const std::string& text) override;

    // The subject is the one given to control messages (case ignored).
    bool isInternalMessage();
    // The flag occurs anywhere in flags, case ignored.
    bool hasFlag(const std::string& flag);
    // Appends the flag unless hasFlag.
    void setFlag(const std::string& flag);

    std::string who;
    bool sentByMe = false;
    std::string subject;
    double date = 0;
    // 1 for messages delivered to this node, 2 for messages this node sends.
    std::int32_t folderID = 0;
    std::string id;
    // -1 when the message carries no attachments.
    std::int32_t enclosures = 0;
    std::string status;
    std::string flags;
    // Shared with the node's other envelopes of the same icon; nullptr for no icon.
    PictureStore::Picture icon;

protected:
    logger* nodeLog = nullptr;

    void setBasicFields(const std::string& messageID, const std::string& party, double when, const std::string& title,
                        std::int32_t folder, bool mine);
    // The picture of the message's "Micon", when it has one.
    void takeIconOf(QZmessage& msg);

private:
    PictureStoreRef pictures_;
};

using QZenvelopeRef = std::shared_ptr<QZenvelope>;

} // namespace velloq
