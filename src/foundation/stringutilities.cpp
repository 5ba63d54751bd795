/*
 * Cuts texts at separators into dictionaries, joins dictionaries back into text, writes numbers as
 * digits and finds addresses. Both splitters move an offset behind each separator found and take
 * what is left after the last one as a final piece. splitToDictionary leaves each item to
 * splitPair; since joinDictionary escapes nothing, its text reads back the same provided no key
 * holds the pair separator and no key or value holds the item separator.
 */
#include "foundation/stringutilities.h"

#include "platform/exceptions.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace velloq::stringUtilities {
namespace {

// Web and file-transfer addresses with their scheme, host names with the web
// prefix, and mail addresses; on equal starts the earlier kind wins.
const std::array<RegEx, 3>& addressPatterns()
{
    // Built once, at the first call; findURL relies on the order of the entries to settle ties.
    static const std::array<RegEx, 3> patterns{
        RegEx(R"(\b((http|ftp|https):\/\/[\w]+(.[\w]+)([\w\-\.,@?^=%&:/~\+#]*[\w\-\@?^=%&/~\+#])?))"),
        RegEx(R"(\b(www\.\S+[a-z]))"),
        RegEx(R"(\b((mailto+:)*[A-Za-z0-9][\w-]*@[A-Za-z0-9]+[\.\w-]*\.[A-Za-z]{2,}))"),
    };
    return patterns;
}

} // namespace

DictionaryRef splitToDictionaryKeys(const std::string& text, const std::string& separator)
{
    auto keys = std::make_shared<Dictionary>();
    std::size_t from = 0;
    if (!separator.empty()) {
        // A match ignoring case pairs character with character, but the two
        // spellings may differ in bytes: step over as many characters as the
        // separator has.
        const std::size_t separatorCharacters = text::characterLength(separator);
        for (std::size_t at; (at = text::findIgnoringCase(text, separator, from)) != std::string::npos;) {
            keys->setValue(text.substr(from, at - from), true);
            from = at + text::byteOffsetOfCharacter(std::string_view(text).substr(at), separatorCharacters);
            yieldToOtherThreads();
        }
    }
    // Here from stands behind the last separator: "a;b;" split at ";" leaves the empty text, so
    // the keys are "a", "b" and "".
    keys->setValue(text.substr(from), true);
    return keys;
}

std::string joinDictionary(const DictionaryRef& dictionary, const std::string& pairSeparator,
                           const std::string& itemSeparator)
{
    if (!dictionary)
        throw NilObjectException("joinDictionary of a nil dictionary");
    std::string joined;
    // The count is taken once and the loop yields, so the dictionary must stay unchanged until the
    // joining is done.
    const int count = dictionary->count();
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            joined += itemSeparator;
        const Variant& key = dictionary->key(i);
        joined += key.textValue() + pairSeparator + dictionary->value(key).textValue();
        yieldToOtherThreads();
    }
    return joined;
}

DictionaryRef splitToDictionary(const std::string& text, const std::string& pairSeparator,
                                const std::string& itemSeparator)
{
    auto pairs = std::make_shared<Dictionary>();
    // With ":" and "/", "a:1/b/c:2:3" gives a the value "1" and c the value "2:3"; b has no pair
    // separator and is dropped.
    auto addItem = [&](const std::string& item) {
        std::string key, value;
        if (splitPair(item, key, value, pairSeparator))
            pairs->setValue(key, value);
    };
    std::size_t from = 0;
    // An empty separator would be found at from again and again without moving it, so the text is
    // then taken as one item.
    if (!itemSeparator.empty()) {
        for (std::size_t at; (at = text.find(itemSeparator, from)) != std::string::npos;) {
            addItem(text.substr(from, at - from));
            from = at + itemSeparator.size();
            yieldToOtherThreads();
        }
    }
    addItem(text.substr(from));
    return pairs;
}

bool splitPair(const std::string& text, std::string& key, std::string& value, const std::string& separator)
{
    // An empty separator would match at 0 and give an empty key, so it counts as not found.
    const std::size_t at = separator.empty() ? std::string::npos : text.find(separator);
    if (at == std::string::npos)
        return false;
    // value is cut from text after key is assigned, so text must not be the same string as key.
    key = text.substr(0, at);
    value = text.substr(at + separator.size());
    return true;
}

std::string integerToString(std::int32_t n)
{
    return std::to_string(n);
}

std::string doubleToString(double x)
{
    // Adding 0.0 turns a negative zero (from -0.4, say) into "0".
    const double whole = std::round(x) + 0.0;
    // The first call only measures; the second needs one byte more for the closing zero, which the
    // resize then drops.
    const int size = std::snprintf(nullptr, 0, "%.0f", whole);
    std::string digits(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(digits.data(), digits.size(), "%.0f", whole);
    digits.resize(static_cast<std::size_t>(size));
    return digits;
}

bool findURL(const std::string& text, std::int32_t& start, std::int32_t& length)
{
    const std::size_t from = start > 0 ? static_cast<std::size_t>(start) : 0;
    // The patterns see only this slice, so a start inside a word counts as a word's beginning.
    const std::string rest = text::characterSlice(text, from);
    std::optional<RegExMatch> first;
    for (const RegEx& pattern : addressPatterns()) {
        auto match = pattern.search(rest);
        if (match && (!first || match->subExpressionStart(0) < first->subExpressionStart(0)))
            first = std::move(match);
    }
    if (!first)
        return false;
    const auto byteStart = static_cast<std::size_t>(first->subExpressionStart(0));
    start = static_cast<std::int32_t>(from + text::characterLength(std::string_view(rest).substr(0, byteStart)));
    length = static_cast<std::int32_t>(text::characterLength(first->subExpressionString(0)));
    return true;
}

std::string stringClone(const std::string& text)
{
    return std::string(text.data(), text.size());
}

void stringToUTF8(std::string&)
{
}

} // namespace velloq::stringUtilities
