/*
 * Builds the envelope of a message, from plain values, from a message record or from its stored
 * text, and writes that text back. All constructors end in the one that demands a picture store,
 * since icons are obtained only through it. The stored text is nine typed values in a fixed order
 * followed by the bare icon text, so the writer and the reader must change together. Flags are
 * kept as one string that is searched as a whole.
 */
#include "messages/qzenvelope.h"

#include "bundle/attachmentscatalog.h"
#include "messages/fileiconutilities.h"
#include "messages/inputerror.h"
#include "messages/messagekeys.h"
#include "messages/messagevalues.h"
#include "messages/qzenvelopestuff.h"
#include "messages/qzmessage.h"
#include "platform/exceptions.h"
#include "platform/text.h"

#include <utility>

namespace velloq {

QZenvelope::QZenvelope(PictureStoreRef pictures, logger* log)
    : nodeLog(log)
    , pictures_(std::move(pictures))
{
    // Checked once here, so the icon code can use pictures_ without a null test.
    if (!pictures_)
        throw NilObjectException("an envelope made without a picture store");
}

QZenvelope::QZenvelope(const std::string& messageID, const std::string& party, double when, const std::string& title,
                       std::int32_t folder, bool mine, PictureStoreRef pictures, logger* log)
    : QZenvelope(std::move(pictures), log)
{
    setBasicFields(messageID, party, when, title, folder, mine);
}

QZenvelope::QZenvelope(QZmessage& msg, PictureStoreRef pictures, const std::string& title, std::int32_t folder,
                       bool mine)
    : QZenvelope(std::move(pictures), msg.log())
{
    // The other party: the recipients for a message this user sent, the original sender for a
    // received one.
    const std::string party = mine ? msg.getTo() : msg.get(messageKey::orig).textValue();
    // The values come from the sender: one that holds no number counts as absent.
    double when = 0;
    // A failed conversion leaves when untouched, so a deferred date of "soon" falls back to the
    // creation date, and if that fails too, when stays 0.
    if (!msg.defined(messageKey::Mdelay) || !messageValueAsNumber(msg.get(messageKey::Mdelay), when))
        messageValueAsNumber(msg.get(messageKey::date), when);
    setBasicFields(msg.get(messageKey::id).textValue(), party, when, title, folder, mine);

    // -1 means no bundle at all, while 0 means a bundle whose catalog is absent or has no keys.
    enclosures = -1;
    if (msg.defined(messageKey::encs)) {
        // The number of the catalog's keys, not of files; a bundle without
        // a catalog counts none.
        auto catalog = msg.get(messageKey::encsCat).objectAs<attachmentsCatalog>();
        enclosures = catalog && catalog->catalog ? catalog->catalog->count() : 0;
    }
    takeIconOf(msg);
    // The flag is the key's text itself, not a fixed letter, so its value decides what hasFlag
    // later finds.
    if (msg.defined(messageKey::priority))
        setFlag(msg.get(messageKey::priority).textValue());
}

void QZenvelope::setBasicFields(const std::string& messageID, const std::string& party, double when,
                                const std::string& title, std::int32_t folder, bool mine)
{
    id = messageID;
    who = party;
    date = when;
    subject = title;
    folderID = folder;
    sentByMe = mine;
    status = envelopeStatusReceived;
}

void QZenvelope::takeIconOf(QZmessage& msg)
{
    if (msg.defined(messageKey::Micon))
        icon = pictures_->QZMpictureStore(msg.get(messageKey::Micon).textValue());
}

std::string QZenvelope::serialize()
{
    using SerializableStuff::serializeToString;
    // This order is the stored format: unserialize picks the values by position, 0 for the id up
    // to 8 for the flags.
    std::string out = serializeToString(id) + serializeToString(date) + serializeToString(folderID)
                      + serializeToString(subject) + serializeToString(who) + serializeToString(status)
                      + serializeToString(sentByMe) + serializeToString(enclosures) + serializeToString(flags);
    // The icon goes last and without a typed form, because the reader takes whatever follows the
    // ninth value as icon text. Without an icon nothing is added, and the reader sees an empty
    // rest.
    if (icon)
        out += fileIconUtilities::encodeIcon(*icon);
    return out;
}

bool QZenvelope::unserialize(const std::string& text)
{
    try {
        // Works on a copy that each read shortens from the front; after nine reads only the icon
        // text is left.
        std::string rest = text;
        Variant values[9];
        for (Variant& value : values)
            if (SerializableStuff::unserializeFromString(rest, value, true) == 0)
                throw OutOfBoundsException("the envelope text ends before its nine lines");

        // Every value is converted before any field changes: a value of the
        // wrong kind leaves the envelope as it was.
        const std::string newID = values[0].textValue();
        const double newDate = values[1].doubleValue();
        const std::int32_t newFolderID = values[2].integerValue();
        const std::string newSubject = values[3].textValue();
        const std::string newWho = values[4].textValue();
        const std::string newStatus = values[5].textValue();
        const bool newSentByMe = values[6].booleanValue();
        const std::int32_t newEnclosures = values[7].integerValue();
        // The older layout kept a boolean where the flags are now.
        const Variant& flagsValue = values[8];
        // The kind of the ninth value alone tells the layouts apart, so the flags must go on being
        // written as text.
        const bool oldLayout = flagsValue.kind() == Variant::Kind::Boolean;

        id = newID;
        date = newDate;
        folderID = newFolderID;
        subject = newSubject;
        who = newWho;
        status = newStatus;
        sentByMe = newSentByMe;
        enclosures = newEnclosures;
        if (!oldLayout)
            flags = flagsValue.textValue();
        else if (flagsValue.booleanValue())
            flags = "t";
        // Going through the store lets envelopes read back with the same icon share one picture.
        icon = rest.empty() ? nullptr : pictures_->QZMpictureStore(rest);
        return true;
    } catch (const RuntimeException& e) {
        logInputError(nodeLog, e, "QZenvelope.unserialize", "cannot read an envelope");
        return false;
    }
}

bool QZenvelope::isInternalMessage()
{
    // Recognised by subject alone, ignoring case, so any envelope with that subject counts as
    // internal.
    return text::equalsIgnoringCase(subject, QZenvelopeStuff::controlMessageSubject);
}

bool QZenvelope::hasFlag(const std::string& flag)
{
    // A substring search: with flags "ts", both "S" and "ts" are found but "st" is not.
    return text::findIgnoringCase(flags, flag) != std::string::npos;
}

void QZenvelope::setFlag(const std::string& flag)
{
    // Keeps a repeated flag from growing the string; adding "T" to "t" changes nothing.
    if (!hasFlag(flag))
        flags += flag;
}

} // namespace velloq
