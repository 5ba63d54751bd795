/*
 * Checks length before characters; ids stay text because twenty digits can exceed 64 bits.
 */
#include "messages/messageid.h"

namespace velloq::messageID {

bool isPlain(std::string_view id)
{
    if (id.empty() || id.size() > 20)
        return false;
    for (const char c : id)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace velloq::messageID
