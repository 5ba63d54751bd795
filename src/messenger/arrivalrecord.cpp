#include "messenger/arrivalrecord.h"

#include "foundation/qzstuff.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <sodium.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velloq {
namespace {

const char* const logSource = "ArrivalRecord";
// A message is known by 16 bytes of digest, as 32 hex digits.
constexpr std::size_t digestBytes = 16;

std::string line(double when, const std::string& digest)
{
    return std::to_string(static_cast<long long>(when)) + "\t" + digest + "\n";
}

} // namespace

ArrivalRecord::ArrivalRecord(const std::filesystem::path& folder) : file_(folder / fileName)
{
    std::string text;
    try {
        text = readWholeFile(file_);
    } catch (const IOException&) {
        // No record yet.
    }
    std::size_t lines = 0;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        ++lines;
        const std::string_view entry(text.data() + start, end - start);
        const std::size_t tab = entry.find('\t');
        long long when = 0;
        if (tab == std::string_view::npos || entry.size() - tab - 1 != 2 * digestBytes
            || std::from_chars(entry.data(), entry.data() + tab, when).ec != std::errc())
            continue;
        keep(std::string(entry.substr(tab + 1)), static_cast<double>(when));
    }
    linesInFile_ = lines;
}

std::string ArrivalRecord::digestOf(const std::string& identity)
{
    unsigned char digest[digestBytes];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(identity.data()),
                       identity.size(), nullptr, 0);
    char hex[2 * digestBytes + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

bool ArrivalRecord::holds(const std::string& digest, double now, double keepSeconds)
{
    forgetBefore(now - keepSeconds);
    return arrived_.contains(digest);
}

void ArrivalRecord::add(const std::string& digest, double now, double keepSeconds)
{
    forgetBefore(now - keepSeconds);
    keep(digest, now);
    // Far more lines than entries: the file starts again from the record.
    if (linesInFile_ > 2 * arrived_.size() + 1024) {
        rewrite();
        return;
    }
    const std::string entry = line(now, digest);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    bool written = fd >= 0 && ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    const int error = errno;
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    if (written) {
        ++linesInFile_;
        writeFailed_ = false;
    } else if (!writeFailed_) {
        // Logged once until a write works again: a full disk fails every time.
        writeFailed_ = true;
        QZstuff::QZNlog(3, logSource, "cannot add to " + file_.string() + ": " + std::strerror(error)
                                          + "; a message that arrives again may be taken twice");
    }
}

void ArrivalRecord::forgetBefore(double oldest)
{
    while (!order_.empty() && order_.front().first < oldest) {
        const auto& [when, digest] = order_.front();
        if (const auto it = arrived_.find(digest); it != arrived_.end() && it->second == when)
            arrived_.erase(it);
        order_.pop_front();
    }
}

void ArrivalRecord::keep(const std::string& digest, double when)
{
    arrived_[digest] = when;
    order_.emplace_back(when, digest);
    while (arrived_.size() > maxEntries && !order_.empty()) {
        const auto& [oldWhen, oldDigest] = order_.front();
        if (const auto it = arrived_.find(oldDigest); it != arrived_.end() && it->second == oldWhen)
            arrived_.erase(it);
        order_.pop_front();
    }
    // Entries made again leave stale ones behind in the order.
    if (order_.size() > 2 * maxEntries) {
        std::deque<std::pair<double, std::string>> live;
        for (auto& entry : order_)
            if (const auto it = arrived_.find(entry.second); it != arrived_.end() && it->second == entry.first)
                live.push_back(std::move(entry));
        order_ = std::move(live);
    }
}

void ArrivalRecord::rewrite()
{
    std::string text;
    for (const auto& [when, digest] : order_)
        if (const auto it = arrived_.find(digest); it != arrived_.end() && it->second == when)
            text += line(when, digest);
    try {
        writeFileAtomically(file_, text);
        linesInFile_ = arrived_.size();
        writeFailed_ = false;
    } catch (const IOException& e) {
        if (!writeFailed_)
            QZstuff::QZNlog(3, logSource, std::string("cannot rewrite the record: ") + e.what());
        writeFailed_ = true;
    }
}

} // namespace velloq
