#include "messages/peerobjects.h"

#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "platform/text.h"

#include <initializer_list>

namespace velloq::peerObjects {
namespace {

struct KeyCarrying {
    const char* key;
    std::initializer_list<const char*> typeTags;
};

// Every message key under which the protocol sends objects, with their type
// tags. The pairs of a message itself carry none: a peer's header values,
// ids, texts and numbers are plain values, the catalog travels as its own
// text and the bundle as the file the connection received. Objects come
// only inside the tables of a "settings" control message:
const KeyCarrying carried[] = {
    // the destination list, one person's record per name;
    {messageKey::OXnameList, {"QZdest"}},
    // the user settings file: its text styles. Its other objects, the
    // receiving actions (the action for files holds the auto-save folder)
    // and the login-item state, are this node's own and never taken from a
    // peer, so they are not even read.
    {messageKey::OXprefs, {"TextAttributes"}},
    // The networking settings file holds plain values only: OXnet carries
    // no objects.
};

} // namespace

bool mayCarry(std::string_view key, std::string_view typeTag)
{
    for (const KeyCarrying& entry : carried) {
        if (!text::equalsIgnoringCase(key, entry.key))
            continue;
        for (const char* tag : entry.typeTags)
            if (text::equalsIgnoringCase(typeTag, tag))
                return true;
    }
    return false;
}

SerializableStuff::ObjectTypeFilter filterFor(logger* log, const std::string& key, const std::string& logSource)
{
    return [log, key, logSource](const std::string& typeTag) {
        if (mayCarry(key, typeTag))
            return true;
        QZstuff::QZNlog(log, 3, logSource,
                        "dropped an object of type " + nameCheck::quoted(typeTag) + " that a peer sent under "
                            + nameCheck::quoted(key) + ", which carries no such object");
        return false;
    };
}

bool readTypedString(logger* log, const std::string& key, const std::string& typed, Variant& out,
                     const std::string& logSource)
{
    return SerializableStuff::typedStringToVariant(typed, out, filterFor(log, key, logSource));
}

void readHashText(logger* log, const std::string& key, hash& table, const std::string& text,
                  const std::string& logSource, const serializableFactory& maker)
{
    const SerializableStuff::ObjectTypeFilter filter = filterFor(log, key, logSource);
    hashStuff::unserializeHashMaking(table, text, &maker, &filter);
}

} // namespace velloq::peerObjects
