/*
 * Turns an item catalog into its one line of text and back, and reads entries out as raw text,
 * whole numbers, decoded names or dates. The pairs live in one Dictionary that the whole object
 * works on: serialize walks it by index, while every typed read goes through entry, so a value
 * stays text until it is asked for. Only the dates are strict enough to throw; a bad number or
 * name comes back as nothing.
 */
#include "attachments/format/attachmentscatalog.h"

#include "foundation/betastuff.h"
#include "foundation/macfiledeclares.h"
#include "platform/threads.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <algorithm>
#include <cmath>

namespace velloq {
namespace {

// A catalog holds some ten pairs an item: its text is written and read
// with a yield to the other threads every so many pairs, not after each.
constexpr int pairsBetweenYields = 256;

// Seconds from 1904-01-01 to 1970-01-01, both UTC.
constexpr std::int64_t secondsFrom1904To1970 = 2082844800;

std::int64_t dateEntry(const attachmentsCatalog& catalog, const std::string& key)
{
    const std::string text = catalog.entry(key);
    double seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars accepts "inf" and "nan" and stops quietly at the first foreign character, hence
    // the checks for a finite value and for the end of the text. The bound keeps the cast to 64
    // bits defined, and a fraction is cut off by it.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)
        || std::fabs(seconds) > 1e15)
        throw IOException("the catalog's " + key + " is no date: \"" + text.substr(0, 40) + "\"");
    return static_cast<std::int64_t>(seconds);
}

} // namespace

attachmentsCatalog::attachmentsCatalog() : catalog(std::make_shared<Dictionary>()) {}

std::string attachmentsCatalog::serialize()
{
    try {
        std::string text;
        const int count = catalog->count();
        for (int i = 0; i < count; ++i) {
            const Variant& key = catalog->key(i);
            // Nothing is escaped, so a key must hold neither "." nor ":" and a value no ":"; a "."
            // in a value is harmless, since reading splits at the first one.
            text += (i > 0 ? ":" : "") + key.textValue() + "." + catalog->value(key).textValue();
            if (i % pairsBetweenYields == pairsBetweenYields - 1)
                yieldToOtherThreads();
        }
        return text;
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "serialize");
        return {};
    }
}

bool attachmentsCatalog::unserialize(const std::string& text)
{
    try {
        auto pairs = std::make_shared<Dictionary>();
        std::size_t from = 0;
        for (std::size_t n = 1;; ++n) {
            // The last piece has no ":" after it: find gives npos, which min turns into the text's
            // length. "count.1:name0.QQ==" gives pieces 0 to 7 and 8 to 18, and 18 ends the loop.
            // An empty text is one empty piece and yields no pairs.
            const std::size_t end = std::min(text.find(':', from), text.size());
            const std::string_view piece = std::string_view(text).substr(from, end - from);
            // A piece without "." is no pair; a later pair of a key wins.
            if (const std::size_t dot = piece.find('.'); dot != std::string_view::npos)
                pairs->setValue(std::string(piece.substr(0, dot)), std::string(piece.substr(dot + 1)));
            if (end == text.size())
                break;
            from = end + 1;
            if (n % pairsBetweenYields == 0)
                yieldToOtherThreads();
        }
        // Assigned only after the last piece, so an exception midway leaves the former pairs in
        // place.
        catalog = pairs;
        return true;
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "unserialize");
        return false;
    }
}

std::string attachmentsCatalog::entry(const std::string& key) const
{
    return catalog->lookup(key, std::string()).textValue();
}

bool attachmentsCatalog::hasEntry(const std::string& key) const
{
    return catalog->hasKey(key);
}

std::optional<std::int64_t> attachmentsCatalog::number(const std::string& key) const
{
    if (!hasEntry(key))
        return std::nullopt;
    const std::string text = entry(key);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "1.5", "+5", " 5" and a value past 64 bits all give none.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string attachmentsCatalog::getFileName(const std::string& item)
{
    const std::string key = "name" + item;
    if (!hasEntry(key))
        return {};
    // Without the abort option Qt skips foreign characters, and a damaged entry would decode to a
    // wrong name.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(entry(key)),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded.toStdString() : std::string();
}

void attachmentsCatalog::setFileAttributes(const FolderItem& target, const std::string& item)
{
    if (hasEntry("bndlbit" + item))
        MacFileDeclares::SetFinderInfoFlags(target, MacFileDeclares::kHasBundle, 0);
    // Both dates must be there, as every catalog this program writes has them.
    dateEntry(*this, "created" + item);
    const std::int64_t modified = dateEntry(*this, "modified" + item);
    // The access time is left alone. An entry of 2082931200 becomes 86400, which is 1970-01-02.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modified - secondsFrom1904To1970), 0}};
    // A date the file system refuses leaves the file as it is.
    ::utimensat(AT_FDCWD, target.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace velloq
