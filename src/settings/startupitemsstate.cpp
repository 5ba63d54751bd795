/*
 * Stores the login-item state as two boolean lines and reads them back in the same order.
 */
#include "settings/startupitemsstate.h"

#include "settings/settingslog.h"

namespace velloq {

std::string startupItemsState::serialize()
{
    return SerializableStuff::serializeToString(Variant(launch))
           + SerializableStuff::serializeToString(Variant(inBackground));
}

std::string startupItemsState::type() const
{
    return "stus";
}

bool startupItemsState::unserialize(const std::string& payload)
{
    std::string rest = payload;
    Variant value(false);
    // Both values are collected here first, so a payload with a good first line and a text on the
    // second changes neither field. The fields are assigned only once the loop has accepted both.
    bool read[2] = {false, false};
    for (bool& field : read) {
        SerializableStuff::unserializeFromString(rest, value, true);
        if (value.kind() != Variant::Kind::Boolean) {
            settingsLog::problem(std::string("login-item state holds a ") + Variant::kindName(value.kind())
                                 + " where a boolean belongs; refused");
            return false;
        }
        field = value.booleanValue();
    }
    launch = read[0];
    inBackground = read[1];
    return true;
}

} // namespace velloq
