#include "platform/wholenumber.h"

#include <charconv>

namespace velloq::text {

std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    // from_chars takes no "+" and no blank, and the end must be the text's.
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace velloq::text
