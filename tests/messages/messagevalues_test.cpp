// The numbers of message values: a typed number is read, a text only when
// all of it is a whole number; whatever else a peer sends is told apart,
// never read by its start.
#include "messages/messagevalues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace velloq {
namespace {

TEST(MessageValueAsNumber, ReadsTypedNumbersAndWholeNumberTextsAndRefusesTheRest)
{
    struct Case {
        const char* what;
        Variant value;
        std::optional<double> number;
    };
    const Case cases[] = {
        {"an integer", Variant(std::int32_t(42)), 42},
        {"a double", Variant(3'900'000'000.5), 3'900'000'000.5},
        {"a whole number text", Variant("3900000000"), 3'900'000'000.0},
        {"a negative whole number text", Variant("-7"), -7},
        {"a word", Variant("lots"), std::nullopt},
        {"an exponent", Variant("1e9"), std::nullopt},
        {"a number and words", Variant("12 days"), std::nullopt},
        {"a fraction", Variant("1.5"), std::nullopt},
        {"a blank before", Variant(" 12"), std::nullopt},
        {"a plus sign", Variant("+3"), std::nullopt},
        {"the empty text", Variant(""), std::nullopt},
        {"beyond 64 bits", Variant("99999999999999999999"), std::nullopt},
        {"nil", Variant(), std::nullopt},
        {"a boolean", Variant(true), std::nullopt},
        {"an infinity", Variant(HUGE_VAL), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double number = -1;
        EXPECT_EQ(messageValueAsNumber(c.value, number), c.number.has_value());
        EXPECT_EQ(number, c.number.value_or(-1)) << "a refusal leaves the number as it was";
    }
}

} // namespace
} // namespace velloq
