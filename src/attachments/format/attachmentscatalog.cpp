#include "attachments/format/attachmentscatalog.h"

#include "foundation/betastuff.h"
#include "foundation/macfiledeclares.h"
#include "foundation/stringutilities.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>

namespace velloq {
namespace {

// Seconds from 1904-01-01 to 1970-01-01, both UTC.
constexpr std::int64_t secondsFrom1904To1970 = 2082844800;

std::int64_t dateEntry(const attachmentsCatalog& catalog, const std::string& key)
{
    const std::string text = catalog.entry(key);
    double seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)
        || std::fabs(seconds) > 1e15)
        throw IOException("the catalog's " + key + " is no date: \"" + text.substr(0, 40) + "\"");
    return static_cast<std::int64_t>(seconds);
}

} // namespace

attachmentsCatalog::attachmentsCatalog() : catalog(std::make_shared<Dictionary>()) {}

std::string attachmentsCatalog::serialize()
{
    return stringUtilities::joinDictionary(catalog, ".", ":");
}

bool attachmentsCatalog::unserialize(const std::string& text)
{
    try {
        catalog = stringUtilities::splitToDictionary(text, ".", ":");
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
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string attachmentsCatalog::getFileName(const std::string& item)
{
    const std::string key = "name" + item;
    if (!hasEntry(key))
        return {};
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
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modified - secondsFrom1904To1970), 0}};
    // A date the file system refuses leaves the file as it is.
    ::utimensat(AT_FDCWD, target.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace velloq
