#include "messages/messagevalues.h"

#include "platform/text.h"

#include <cmath>

namespace velloq {

bool messageValueAsNumber(const Variant& value, double& number)
{
    double candidate = 0;
    switch (value.kind()) {
    case Variant::Kind::Integer:
    case Variant::Kind::Double: candidate = value.doubleValue(); break;
    case Variant::Kind::Text: candidate = text::leadingNumber(value.textValue()); break;
    default: return false;
    }
    if (!std::isfinite(candidate))
        return false;
    number = candidate;
    return true;
}

} // namespace velloq
