/*
 * Turns a bundle's catalog from its one-line text into a table of pairs and back, and answers
 * questions about single items from that table. Incoming text goes through Reader: read cuts it at
 * the colons, take stores each complete pair, and finish takes the last pair, checks how deep the
 * folders nest and hands the catalog over. unserialize follows the same path without limits. The
 * long loops yield to other threads as they go, so a large catalog does not hold them up.
 */
#include "bundle/attachmentscatalog.h"

#include "bundle/catalogkeys.h"
#include "foundation/macfiledeclares.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/wholenumber.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace velloq {
namespace {

// A catalog holds some ten pairs an item: its text is written and read
// with a yield to the other threads every so many pairs, not after each.
constexpr int pairsBetweenYields = 256;

// The farthest date from 1904 a catalog may give, in seconds (some thirty
// million years), so that every date of a peer's catalog can be reckoned with.
constexpr std::int64_t maxDateSeconds = 1'000'000'000'000'000;

// Seconds from 1904-01-01 to 1970-01-01, both UTC.
constexpr std::int64_t secondsFrom1904To1970 = 2082844800;

std::int64_t dateEntry(const attachmentsCatalog& catalog, const std::string& key)
{
    const std::string text = catalog.entry(key);
    // Whole seconds, as the catalog's writer gives them.
    const std::optional<std::int64_t> seconds = text::wholeNumber(text);
    // The bound also keeps later arithmetic from overflowing: taking some two thousand million
    // seconds from a value within 10^15 stays far inside 64 bits. The message quotes at most 40
    // characters of the entry, however long it is.
    if (!seconds || *seconds > maxDateSeconds || *seconds < -maxDateSeconds)
        throw IOException("the catalog's " + key + " is no date: \"" + text.substr(0, 40) + "\"");
    return *seconds;
}

} // namespace

attachmentsCatalog::attachmentsCatalog()
    : catalog(std::make_shared<catalogPairs>())
{
}

std::string attachmentsCatalog::serialize()
{
    std::string text;
    text.reserve(catalog->textLength());
    int pairs = 0;
    catalog->forEach([&](std::string_view key, std::string_view value) {
        // An empty text marks the first pair, which gets no colon before it. This works even for
        // an empty key and value, since each pair writes at least its dot. Two pairs give
        // "name0.QQ==:offset0.0".
        if (!text.empty())
            text += ':';
        text.append(key);
        text += '.';
        text.append(value);
        if (++pairs % pairsBetweenYields == 0)
            yieldToOtherThreads();
    });
    return text;
}

bool attachmentsCatalog::unserialize(const std::string& text)
{
    // A Reader with default limits refuses nothing, so finish gives a catalog here and its result
    // can be used without a null check.
    Reader reader;
    reader.read(text);
    catalog = reader.finish()->catalog;
    return true;
}

attachmentsCatalog::Reader::Reader(std::size_t maxEntries, std::size_t maxPair, std::size_t maxLevels)
    : maxEntries_(maxEntries)
    , maxPair_(maxPair)
    , maxLevels_(maxLevels)
    , catalog_(std::make_shared<attachmentsCatalog>())
{
}

void attachmentsCatalog::Reader::read(std::string_view piece)
{
    for (;;) {
        const std::size_t end = piece.find(':');
        const std::string_view head = piece.substr(0, end);
        // The length is tested before anything is appended, so partial_ never holds more than
        // maxPair_ bytes. The swap gives the buffer's memory back, which clear would keep. After a
        // refusal the loop still runs, but only to count pieces.
        if (!refused() && partial_.size() + head.size() > maxPair_) {
            pairTooLong_ = true;
            std::string().swap(partial_);
        }
        if (end == std::string_view::npos) {
            if (!refused())
                partial_.append(head);
            return;
        }
        if (partial_.empty()) {
            // A pair that lies whole within this piece is taken without a copy. Only one begun in
            // an earlier piece is joined in partial_: "name0.QU" followed by "JD:size0.3" first
            // completes "name0.QUJD", then leaves "size0.3" waiting.
            take(head);
        } else {
            partial_.append(head);
            take(partial_);
            partial_.clear();
        }
        piece.remove_prefix(end + 1);
        // pieces_ starts at 1, so each colon counts the piece that begins after it. With
        // maxEntries_ at 2, "a.1:b.2" passes, while "a.1:b.2:" makes 3 and is refused although
        // nothing follows.
        if (++pieces_ % pairsBetweenYields == 0)
            yieldToOtherThreads();
    }
}

void attachmentsCatalog::Reader::take(std::string_view piece)
{
    if (refused())
        return;
    // The first dot divides the pair, so a value may hold further dots but a key cannot.
    const std::size_t dot = piece.find('.');
    if (dot == std::string_view::npos)
        return;
    const std::string_view key = piece.substr(0, dot);
    const std::string_view value = piece.substr(dot + 1);
    if (key.size() == std::string_view(catalogKey::count).size() && text::equalsIgnoringCase(key, catalogKey::count)) {
        // The count is compared with most divided by the entries per item, so a huge count cannot
        // overflow the multiplication. With most at 65,536 the quotient is 5,957: a count of 100
        // reserves 1,104 places, and one of 5,957 or more reserves 65,536.
        const std::size_t most = std::min({maxEntries_, maxEntriesFromPeer, entriesSizedAhead});
        if (const std::optional<std::int64_t> items = text::wholeNumber(value); items && *items >= 0) {
            const auto count = static_cast<std::uint64_t>(*items);
            catalog_->catalog->reserve(count < most / mostEntriesPerItem ? count * mostEntriesPerItem + 4 : most);
        }
    }
    catalog_->catalog->setValue(key, value);
}

std::shared_ptr<attachmentsCatalog> attachmentsCatalog::Reader::finish()
{
    // No colon follows the last pair, so it is still in partial_. An empty rest has no dot and
    // adds nothing.
    take(partial_);
    std::string().swap(partial_);
    // Depth is judged only now because the count and the folder entries may arrive in any order.
    // The catalog is moved out below, so finish may be called only once and no read may follow it.
    tooDeep_ = !refused() && maxLevels_ != SIZE_MAX && catalog_->levels(maxLevels_) > maxLevels_;
    if (refused())
        return nullptr;
    return std::move(catalog_);
}

std::string attachmentsCatalog::Reader::refusal() const
{
    if (pieces_ > maxEntries_)
        return "more than " + std::to_string(maxEntries_) + " entries";
    if (pairTooLong_)
        return "a pair of more than " + std::to_string(maxPair_) + " bytes";
    if (tooDeep_)
        return "items more than " + std::to_string(maxLevels_) + " folders deep";
    return {};
}

std::size_t attachmentsCatalog::levels(std::size_t most) const
{
    const std::optional<std::int64_t> count = number(catalogKey::count);
    // Every item has several entries: a count beyond them names no items.
    if (!count || *count <= 0 || *count > catalog->count())
        return 0;
    // One pass is enough because a folder counts only when its number is lower than the item's, so
    // its level is already known. If item 1 lies in item 0 and item 2 in item 1, the levels are 1,
    // 2 and 3. The check above also keeps this vector no longer than the number of pairs held. The
    // loop ends once deepest passes most, so the answer may be most + 1 rather than the full
    // depth.
    std::vector<std::uint32_t> levelOf(static_cast<std::size_t>(*count), 1);
    std::size_t deepest = 1;
    for (std::int64_t item = 0; item < *count && deepest <= most; ++item) {
        const std::optional<std::int64_t> folder = number(catalogKey::folderID + std::to_string(item));
        if (folder && *folder >= 0 && *folder < item) {
            const std::uint32_t level = levelOf[static_cast<std::size_t>(*folder)] + 1;
            levelOf[static_cast<std::size_t>(item)] = level;
            deepest = std::max<std::size_t>(deepest, level);
        }
        if (item % (pairsBetweenYields * 16) == 0)
            yieldToOtherThreads();
    }
    return deepest;
}

std::size_t attachmentsCatalog::Reader::heldBytes() const
{
    // Capacity is counted rather than length, as the buffer keeps the room it grew to. The catalog
    // is null once finish has handed it over.
    return partial_.capacity() + (catalog_ ? catalog_->catalog->heldBytes() : 0);
}

std::string attachmentsCatalog::entry(const std::string& key) const
{
    return catalog->value(key);
}

bool attachmentsCatalog::hasEntry(const std::string& key) const
{
    return catalog->hasKey(key);
}

std::optional<std::int64_t> attachmentsCatalog::number(const std::string& key) const
{
    const std::optional<std::string_view> found = catalog->find(key);
    if (!found)
        return std::nullopt;
    return text::wholeNumber(*found);
}

std::string attachmentsCatalog::getFileName(const std::string& item)
{
    const std::optional<std::string_view> encoded = catalog->find(catalogKey::name + item);
    if (!encoded)
        return {};
    // Aborting on errors makes a malformed name come back empty instead of as the part that could
    // be decoded.
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(encoded->data(), static_cast<qsizetype>(encoded->size())), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded.toStdString() : std::string();
}

void attachmentsCatalog::setFileAttributes(const FolderItem& target, const std::string& item)
{
    // The presence of the entry sets the flag; its value is not read. The flag is set before the
    // dates are checked, so it can already be in place when modificationTime throws.
    if (hasEntry(catalogKey::bundleBit + item))
        MacFileDeclares::SetFinderInfoFlags(target, MacFileDeclares::kHasBundle, 0);
    // The first time is the access date, which UTIME_OMIT leaves alone. If the target is a link,
    // the date goes to the link itself.
    const timespec times[2] = {{0, UTIME_OMIT}, modificationTime(item)};
    // A date the file system refuses leaves the file as it is.
    ::utimensat(AT_FDCWD, target.pathText().c_str(), times, AT_SYMLINK_NOFOLLOW);
}

timespec attachmentsCatalog::modificationTime(const std::string& item) const
{
    // Both dates must be there, as every catalog this program writes has them.
    dateEntry(*this, catalogKey::created + item);
    const std::int64_t modified = dateEntry(*this, catalogKey::modified + item);
    // An entry of 2082844801 gives 1, one second after the start of 1970; smaller entries than the
    // offset give negative times, which stand for earlier dates.
    return {static_cast<time_t>(modified - secondsFrom1904To1970), 0};
}

} // namespace velloq
