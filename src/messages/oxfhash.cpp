#include "messages/oxfhash.h"

#include "foundation/qzstuff.h"

namespace velloq {

QZmessageRef OXfHash::getM(const std::string& key)
{
    const Variant value = fHash::get(key);
    if (value.isNil())
        return nullptr;
    if (auto message = value.objectAs<QZmessage>())
        return message;
    QZstuff::QZNlog(3, "OXfHash.getM",
                    "stored item \"" + key + "\" is a " + Variant::kindName(value.kind()) + ", not a message");
    return nullptr;
}

} // namespace velloq
