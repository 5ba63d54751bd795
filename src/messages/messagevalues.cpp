/*
 * Converts by kind into a local candidate, so the caller's number changes only on success.
 */
#include "messages/messagevalues.h"

#include "platform/wholenumber.h"

#include <cmath>

namespace velloq {

bool messageValueAsNumber(const Variant& value, double& number)
{
    double candidate = 0;
    switch (value.kind()) {
    case Variant::Kind::Integer:
    case Variant::Kind::Double: candidate = value.doubleValue(); break;
    case Variant::Kind::Text:
        if (const auto whole = text::wholeNumber(value.textValue()))
            candidate = static_cast<double>(*whole);
        else
            return false;
        break;
    default: return false;
    }
    if (!std::isfinite(candidate))
        return false;
    // A caller can therefore preset a default: the envelope starts its date at 0 and tries another
    // key after a failure.
    number = candidate;
    return true;
}

} // namespace velloq
