#include "messages/messagevalues.h"

#include <charconv>
#include <cmath>
#include <string>

namespace velloq {

bool messageValueAsNumber(const Variant& value, double& number)
{
    double candidate = 0;
    switch (value.kind()) {
    case Variant::Kind::Integer:
    case Variant::Kind::Double: candidate = value.doubleValue(); break;
    case Variant::Kind::Text: candidate = leadingNumber(value.textValue()); break;
    default: return false;
    }
    if (!std::isfinite(candidate))
        return false;
    number = candidate;
    return true;
}

double leadingNumber(std::string_view text)
{
    std::size_t end = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        end = 1;
    const std::size_t digitsStart = end;
    auto skipDigits = [&] {
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
    };
    skipDigits();
    if (end < text.size() && text[end] == '.') {
        ++end;
        skipDigits();
    }
    std::string plain(text.substr(digitsStart, end - digitsStart));
    if (plain.empty() || plain == ".")
        return 0;
    if (plain.front() == '.')
        plain.insert(plain.begin(), '0');
    double value = 0;
    if (std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::fixed).ec
        == std::errc::result_out_of_range)
        // Too large for a double, or a fraction too small for one.
        value = plain.substr(0, plain.find('.')).find_first_not_of('0') == std::string::npos ? 0.0 : HUGE_VAL;
    return negative ? -value : value;
}

} // namespace velloq
