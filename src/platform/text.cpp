/*
 * Compares, searches, slices and checks UTF-8 text, and reads decimal numbers from its start. The
 * character-wise functions all step through the bytes with characterAt, so they agree on where
 * characters begin, even in malformed text. Case is ignored by a plain loop for ASCII and through
 * Qt's case folding otherwise. Offsets passed in and out are bytes, while character counts are
 * converted by walking from the start.
 */
#include "platform/text.h"

#include <QString>

#include <charconv>
#include <cmath>

namespace velloq::text {
namespace {

bool isAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// The length the lead byte promises; a stray continuation byte (0x80 to 0xBF) or a byte from 0xF8
// up gives 1.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// Length of the character starting at byte i; a malformed sequence counts as
// one byte, so every byte belongs to exactly one character.
std::size_t characterAt(std::string_view text, std::size_t i)
{
    // i must be below text.size(). For the bytes E2 82 41 the lead promises 3, but 41 is no
    // continuation byte, so E2 counts alone and the next step starts at 82.
    std::size_t n = sequenceLength(static_cast<unsigned char>(text[i]));
    if (n == 1 || i + n > text.size())
        return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 1;
    return n;
}

} // namespace

std::string fold(std::string_view text)
{
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded().toStdString();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Both must be ASCII for the short way: a non-ASCII character can fold to an ASCII one, as the
    // Kelvin sign does to k, so a mixed pair is folded and sizes are not compared.
    if (isAscii(a) && isAscii(b)) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z')
                x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z')
                y = static_cast<char>(y - 'A' + 'a');
            if (x != y)
                return false;
        }
        return true;
    }
    return fold(a) == fold(b);
}

std::size_t findIgnoringCase(std::string_view haystack, std::string_view needle, std::size_t start)
{
    if (start > haystack.size())
        return std::string::npos;
    if (needle.empty())
        return start;
    // Compare character by character so that folding never shifts offsets.
    for (std::size_t i = start; i < haystack.size(); i += characterAt(haystack, i)) {
        // The two offsets advance separately, because characters that match may differ in byte
        // length: the Kelvin sign takes three bytes, k one.
        std::size_t h = i, n = 0;
        while (n < needle.size() && h < haystack.size()) {
            std::size_t hl = characterAt(haystack, h), nl = characterAt(needle, n);
            if (!equalsIgnoringCase(haystack.substr(h, hl), needle.substr(n, nl)))
                break;
            h += hl;
            n += nl;
        }
        // If the haystack ran out first, n is still short of the needle's end and this is no
        // match.
        if (n == needle.size())
            return i;
    }
    return std::string::npos;
}

std::size_t characterLength(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += characterAt(text, i))
        ++count;
    return count;
}

std::size_t byteOffsetOfCharacter(std::string_view text, std::size_t character)
{
    std::size_t i = 0;
    // A character index past the end stops at text.size(), which keeps the substr calls in
    // characterSlice from throwing.
    for (std::size_t c = 0; c < character && i < text.size(); ++c)
        i += characterAt(text, i);
    return i;
}

std::string characterSlice(std::string_view text, std::size_t start, std::size_t count)
{
    std::size_t from = byteOffsetOfCharacter(text, start);
    if (count == std::string::npos)
        return std::string(text.substr(from));
    // The count is measured from the slice's own start: for "aéb" with start 1 and count 1, from
    // is 1, the offset in the rest is 2, and bytes 1 to 3 hold "é".
    std::size_t to = from + byteOffsetOfCharacter(text.substr(from), count);
    return std::string(text.substr(from, to - from));
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = characterAt(text, i);
        // characterAt answers 1 for ASCII and for a malformed byte alike; the high bit tells them
        // apart.
        if (n == 1 && static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
        i += n;
    }
    return true;
}

double leadingNumber(std::string_view text)
{
    std::size_t end = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        end = 1;
    // The sign is kept out of the digits and applied at the end: "-12.5abc" leaves "12.5" to
    // convert and gives -12.5.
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
    // from_chars leaves value unchanged when the result is out of range, so the digits before the
    // point decide: all zeros mean a tiny fraction, any other digit a huge number.
    double value = 0;
    if (std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::fixed).ec
        == std::errc::result_out_of_range)
        // Too large for a double, or a fraction too small for one.
        value = plain.substr(0, plain.find('.')).find_first_not_of('0') == std::string::npos ? 0.0 : HUGE_VAL;
    return negative ? -value : value;
}

void replaceFirst(std::string& text, std::string_view placeholder, std::string_view replacement)
{
    if (const std::size_t at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), replacement);
}

} // namespace velloq::text
