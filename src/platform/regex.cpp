/*
 * Wraps PCRE2: the constructor compiles a pattern once, search() runs it and copies the groups out
 * into a RegExMatch, and replaceFirst() builds on search(). A match holds its own strings, so it
 * stays usable after the text or the expression is gone. Bad patterns and failed searches throw,
 * while a search that finds nothing returns an empty optional.
 */
#include "platform/regex.h"

#include "platform/exceptions.h"

// Must stand before the include: it selects the 8-bit functions, whose offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace velloq {
namespace {
// When a search passes either limit, pcre2_match returns a negative code, which search() turns
// into an exception.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 10'000;

std::string pcreError(int code)
{
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return reinterpret_cast<const char*>(buffer);
}
} // namespace

// Both free functions accept null, so this also cleans up when the constructor throws before the
// context exists.
struct RegEx::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    ~Impl()
    {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

const std::string& RegExMatch::subExpressionString(int i) const
{
    if (i < 0 || i >= subExpressionCount())
        throw OutOfBoundsException("sub-expression " + std::to_string(i) + " of a match with "
                                   + std::to_string(subExpressionCount()));
    return groups_[static_cast<std::size_t>(i)].text;
}

long RegExMatch::subExpressionStart(int i) const
{
    if (i < 0 || i >= subExpressionCount())
        throw OutOfBoundsException("sub-expression " + std::to_string(i) + " of a match with "
                                   + std::to_string(subExpressionCount()));
    return groups_[static_cast<std::size_t>(i)].start;
}

RegEx::RegEx(const std::string& pattern, RegExOptions options)
    : impl_(std::make_unique<Impl>())
    , pattern_(pattern)
{
    // With PCRE2_MATCH_INVALID_UTF a searched text may hold broken UTF-8 without the search
    // failing; the pattern itself must still be valid.
    uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (!options.caseSensitive)
        flags |= PCRE2_CASELESS;
    if (!options.greedy)
        flags |= PCRE2_UNGREEDY;
    if (options.dotMatchAll)
        flags |= PCRE2_DOTALL;
    int error = 0;
    PCRE2_SIZE offset = 0;
    impl_->code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, nullptr);
    if (!impl_->code)
        throw RegExException("bad regular expression \"" + pattern + "\" at byte " + std::to_string(offset) + ": "
                             + pcreError(error));
    impl_->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(impl_->context, kMatchLimit);
    pcre2_set_depth_limit(impl_->context, kDepthLimit);
}

RegEx::~RegEx() = default;

std::optional<RegExMatch> RegEx::search(const std::string& text, std::size_t startByte) const
{
    if (startByte > text.size())
        return std::nullopt;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
    // The whole text is passed along with the offset, rather than a tail of it, so lookbehinds and
    // anchors see what precedes startByte and the group offsets count from the start of text.
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), startByte, 0, data,
                         impl_->context);
    if (rc == PCRE2_ERROR_NOMATCH) {
        pcre2_match_data_free(data);
        return std::nullopt;
    }
    if (rc < 0) {
        pcre2_match_data_free(data);
        throw RegExException("search with \"" + pattern_ + "\" failed: " + pcreError(rc));
    }
    uint32_t groups = 0;
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    RegExMatch match;
    // rc is one more than the highest group that took part, and the loop runs over every group of
    // the pattern so that the count does not depend on the match. For "(a)|(b)|(c)" on "b", rc is
    // 3: group 1 is unset and group 3 lies beyond rc, and both are stored empty with start -1.
    for (uint32_t i = 0; i <= groups; ++i) {
        RegExMatch::Group group;
        if (static_cast<int>(i) < rc && ovector[2 * i] != PCRE2_UNSET) {
            group.start = static_cast<long>(ovector[2 * i]);
            group.text = text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
        }
        match.groups_.push_back(std::move(group));
    }
    pcre2_match_data_free(data);
    return match;
}

std::string RegEx::replaceFirst(const std::string& text, const std::string& replacement) const
{
    auto match = search(text);
    if (!match)
        return text;
    std::string expanded;
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        char c = replacement[i];
        // Only one digit is read, so "$12" is group 1 followed by "2". A group the pattern lacks
        // adds nothing, and a "$" without a digit after it is copied as it is.
        if (c == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '0' && replacement[i + 1] <= '9') {
            int group = replacement[++i] - '0';
            if (group < match->subExpressionCount())
                expanded += match->subExpressionString(group);
        } else {
            expanded += c;
        }
    }
    const auto& whole = match->subExpressionString(0);
    auto start = static_cast<std::size_t>(match->subExpressionStart(0));
    // Replacing "(a)(b)" in "xaby" by "$2$1" joins "x", "ba" and "y", the tail starting at byte 1
    // + 2.
    return text.substr(0, start) + expanded + text.substr(start + whole.size());
}

} // namespace velloq
