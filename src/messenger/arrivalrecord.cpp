/*
 * Remembers which messages have arrived, in memory and in a tab-separated file that grows by a
 * line per event and is read back by the constructor. arrived_ maps a digest to its time and
 * source; sources_ holds a queue of the same entries for each source with a count of the live
 * ones, and bySize_ orders the sources by that count, so that pushOutOne takes from the largest.
 * taking notes a message before it is stored, and takeUnsettled hands over the notes still open.
 * An entry replaced or pushed out may leave a stale item in a queue, which isLive tells apart.
 */
#include "messenger/arrivalrecord.h"

#include "foundation/qzstuff.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <vector>

namespace velloq {
namespace {

const char* const logSource = "ArrivalRecord";
// A message is known by 20 bytes of digest, as 40 hex digits; by the
// builds before, by 16.
constexpr std::size_t digestBytes = 20;
constexpr std::size_t earlierDigestBytes = 16;

// The output length is itself an input of this hash, so the 16-byte digest is not the beginning of
// the 20-byte one: each form has to be computed and looked up on its own.
std::string hexDigest(const std::string& identity, std::size_t bytes)
{
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, bytes, reinterpret_cast<const unsigned char*>(identity.data()), identity.size(), nullptr,
                       0);
    char hex[2 * crypto_generichash_BYTES_MAX + 1];
    sodium_bin2hex(hex, sizeof hex, digest, bytes);
    return hex;
}
// A source is an address; anything longer in the file is no line of ours.
constexpr std::size_t maxSourceLength = 64;

// Fractions of a second are cut off, so 1700.9 is written as 1700. An empty storeID leaves out the
// fourth field, and the constructor then reads the line as a finished arrival.
std::string line(double when, const std::string& digest, const std::string& source, const std::string& storeID = {})
{
    return std::to_string(static_cast<long long>(when)) + "\t" + digest + "\t" + source
           + (storeID.empty() ? "" : "\t" + storeID) + "\n";
}

std::string earlierLine(double when, const std::string& digest)
{
    return std::to_string(static_cast<long long>(when)) + "\t" + digest + "\n";
}

// Keeps the newest entries of the earlier form, at most limit.
void keepNewest(std::unordered_map<std::string, double>& entries, std::size_t limit)
{
    if (entries.size() <= limit)
        return;
    std::vector<std::pair<double, std::string>> byTime;
    byTime.reserve(entries.size());
    for (const auto& [digest, when] : entries)
        byTime.emplace_back(when, digest);
    const auto firstKept = byTime.end() - static_cast<std::ptrdiff_t>(limit);
    // Only splits the older from the newer, which is cheaper than a full sort: of 5 entries with
    // limit 3, the two oldest land before firstKept and are erased.
    std::nth_element(byTime.begin(), firstKept, byTime.end());
    for (auto it = byTime.begin(); it != firstKept; ++it)
        entries.erase(it->second);
}

} // namespace

ArrivalRecord::ArrivalRecord(const std::filesystem::path& folder, logger* log)
    : file_(folder / fileName)
    , log_(log)
{
    std::string text;
    try {
        text = readWholeFile(file_);
    } catch (const IOException&) {
        // No record yet.
    }
    std::size_t lines = 0;
    // Text after the last newline is not read, so a final line that was cut off counts for
    // nothing. Malformed lines are skipped but still counted, as they take up room in the file.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        ++lines;
        const std::string_view entry(text.data() + start, end - start);
        const std::size_t tab = entry.find('\t');
        const std::size_t sourceTab = tab == std::string_view::npos ? tab : entry.find('\t', tab + 1);
        long long when = 0;
        if (tab == std::string_view::npos || std::from_chars(entry.data(), entry.data() + tab, when).ec != std::errc())
            continue;
        if (sourceTab == std::string_view::npos) {
            if (entry.size() - tab - 1 == 2 * earlierDigestBytes) {
                // A digest that occurs on several lines keeps its latest time.
                double& earlier = earlier_[std::string(entry.substr(tab + 1))];
                earlier = std::max(earlier, static_cast<double>(when));
            }
            continue;
        }
        // A fourth field: the message was about to be stored under that id,
        // and this build's digest has its check after it.
        const std::size_t storeTab = entry.find('\t', sourceTab + 1);
        const bool takingLine = storeTab != std::string_view::npos;
        const std::size_t sourceEnd = takingLine ? storeTab : entry.size();
        const std::size_t digestLength = sourceTab - tab - 1;
        const bool earlierForm = digestLength == 2 * earlierDigestBytes;
        if ((!earlierForm && digestLength != (takingLine ? 4 : 2) * digestBytes)
            || sourceEnd - sourceTab - 1 > maxSourceLength
            || (takingLine && entry.size() - storeTab - 1 > maxSourceLength))
            continue;
        // With 20-byte digests a finished line has 40 hex digits and one with a store id 80, the
        // digest and then the check. The earlier form has 32 in both cases, which leaves the check
        // empty.
        const std::size_t keyLength = earlierForm ? digestLength : 2 * digestBytes;
        std::string digest(entry.substr(tab + 1, keyLength));
        std::string source(entry.substr(sourceTab + 1, sourceEnd - sourceTab - 1));
        if (earlierForm)
            newestEarlierTaking_ =
                std::max(newestEarlierTaking_.value_or(static_cast<double>(when)), static_cast<double>(when));
        if (takingLine) {
            taking_[digest] =
                Unsettled{digest, std::string(entry.substr(tab + 1 + keyLength, digestLength - keyLength)),
                          std::move(source), static_cast<double>(when), std::string(entry.substr(storeTab + 1))};
            continue;
        }
        // Lines are read in the order of the file, so a finished line settles the note that stands
        // before it.
        taking_.erase(digest);
        keep(digest, source, static_cast<double>(when));
    }
    linesInFile_ = lines;
    // Trimmed only after the last line, so that the largest source is judged by the whole file.
    while (arrived_.size() > capacity_)
        pushOutOne();
    keepNewest(earlier_, maxEntries);
    if (!earlier_.empty())
        QZstuff::QZNlog(log_, 5, logSource,
                        std::to_string(earlier_.size()) + " entries of the earlier form in " + file_.string()
                            + " know a message by its author, id and kind until their period ends");
}

std::string ArrivalRecord::digestOf(const std::string& identity)
{
    return hexDigest(identity, digestBytes);
}

std::string ArrivalRecord::earlierDigestOf(const std::string& identity)
{
    return hexDigest(identity, earlierDigestBytes);
}

// Expired entries may still be in the map, so the time is tested here too. With now 1000 and
// keepSeconds 600, an entry of 400 still counts and one of 399 does not.
bool ArrivalRecord::holds(const std::string& digest, double now, double keepSeconds) const
{
    const auto it = arrived_.find(digest);
    return it != arrived_.end() && it->second.when >= now - keepSeconds;
}

bool ArrivalRecord::holdsEarlier(const std::string& digest, double now, double keepSeconds) const
{
    const auto it = earlier_.find(digest);
    return it != earlier_.end() && it->second >= now - keepSeconds;
}

void ArrivalRecord::add(const std::string& digest, const std::string& source, double now, double keepSeconds)
{
    add(digest, source, now, keepSeconds, now, true);
}

// now decides what has expired, while from is the time the entry is kept under. With pushOut false
// the record may grow past capacity_.
void ArrivalRecord::add(const std::string& digest, const std::string& source, double now, double keepSeconds,
                        double from, bool pushOut)
{
    const double oldest = now - keepSeconds;
    forgetBefore(sources_[source], source, oldest);
    keep(digest, source, from);
    while (pushOut && arrived_.size() > capacity_)
        pushOutOne();
    // Far more lines than entries: the file starts again from the record.
    if (linesInFile_ > 2 * (arrived_.size() + earlier_.size()) + 1024) {
        rewrite(oldest);
        return;
    }
    taking_.erase(digest);
    append(line(from, digest, source));
}

// Tells whether one more entry fits without pushing out a live one, both in the whole record and
// in the source's share. Expired entries are cleared only when the first test fails: those of this
// source when just its share is full, those of all sources when the record is.
bool ArrivalRecord::hasRoom(const std::string& source, double now, double keepSeconds)
{
    // A capacity below sourceShares would divide to 0 and shut out every source, hence at least 1.
    const std::size_t share = std::max<std::size_t>(capacity_ / sourceShares, 1);
    if (arrived_.size() < capacity_ && liveOf(source) < share)
        return true;
    if (arrived_.size() < capacity_) {
        // Looked up with find, so that asking about an unknown source does not create it.
        if (const auto it = sources_.find(source); it != sources_.end())
            forgetBefore(it->second, source, now - keepSeconds);
    } else {
        // forgetBefore removes nothing from sources_ itself, even when a queue runs empty, so the
        // loop's iterator stays valid.
        for (auto& [name, entries] : sources_)
            forgetBefore(entries, name, now - keepSeconds);
    }
    return arrived_.size() < capacity_ && liveOf(source) < share;
}

std::size_t ArrivalRecord::liveOf(const std::string& source) const
{
    const auto it = sources_.find(source);
    return it == sources_.end() ? 0 : it->second.live;
}

void ArrivalRecord::taking(const std::string& digest, const std::string& check, const std::string& source, double from,
                           const std::string& storeID)
{
    // A second note for the same digest replaces the first in memory; in the file both lines
    // stand, and the later one counts when it is read.
    taking_[digest] = Unsettled{digest, check, source, from, storeID};
    append(line(from, digest + check, source, storeID));
}

void ArrivalRecord::abandon(const std::string& digest)
{
    // Its line stays in the file: the next start finds no such message in
    // the store, or another message under its id, and leaves it out.
    taking_.erase(digest);
}

// Empties taking_, so a second call returns nothing new. Notes made during this run are handed
// over too, so call it before the first taking.
std::vector<ArrivalRecord::Unsettled> ArrivalRecord::takeUnsettled()
{
    std::vector<Unsettled> unsettled;
    for (auto& [digest, taking] : std::exchange(taking_, {}))
        unsettled.push_back(std::move(taking));
    return unsettled;
}

void ArrivalRecord::append(const std::string& entry)
{
    // O_APPEND puts each write at the end of the file as it is then; a file created here is
    // readable by its owner alone.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    bool written = fd >= 0 && ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    // Read before close, which may change errno.
    const int error = errno;
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    if (written) {
        ++linesInFile_;
        writeFailed_ = false;
    } else if (!writeFailed_) {
        // Logged once until a write works again: a full disk fails every time.
        writeFailed_ = true;
        QZstuff::QZNlog(log_, 3, logSource,
                        "cannot add to " + file_.string() + ": " + std::strerror(error)
                            + "; a message that arrives again may be taken twice");
    }
}

void ArrivalRecord::setCapacity(std::size_t entries)
{
    capacity_ = entries;
    while (arrived_.size() > capacity_)
        pushOutOne();
}

// Files an entry under its digest and source. An existing one is erased first, because it may
// belong to another source whose count must go down.
void ArrivalRecord::keep(const std::string& digest, const std::string& source, double when)
{
    if (const auto it = arrived_.find(digest); it != arrived_.end())
        erase(it);
    arrived_[digest] = Entry{when, source};
    Source& entries = sources_[source];
    entries.order.emplace_back(when, digest);
    ++queued_;
    counted(source, entries, entries.live + 1);
    // Entries made again or pushed out leave stale ones behind in the orders.
    if (queued_ > 2 * capacity_ + 1024) {
        // With capacity 1000 this runs once more than 3024 items are queued. A source left without
        // items has no live entries and so no pair in bySize_, which is why it can be dropped
        // here.
        queued_ = 0;
        for (auto it = sources_.begin(); it != sources_.end();) {
            std::deque<std::pair<double, std::string>> live;
            for (auto& item : it->second.order)
                if (isLive(item, it->first))
                    live.push_back(std::move(item));
            it->second.order = std::move(live);
            queued_ += it->second.order.size();
            it = it->second.order.empty() ? sources_.erase(it) : std::next(it);
        }
    }
}

// Stops at the first live entry that is recent enough. An older one queued behind it stays in
// memory until the front moves on, but holds tests the time for itself.
void ArrivalRecord::forgetBefore(Source& source, const std::string& name, double oldest)
{
    while (!source.order.empty()) {
        const auto& front = source.order.front();
        if (isLive(front, name)) {
            if (front.first >= oldest)
                break;
            // isLive has just found this digest, so the iterator is valid. The entry goes before
            // the item is popped, as front refers into the queue.
            erase(arrived_.find(front.second));
        }
        source.order.pop_front();
        --queued_;
    }
}

// Makes room at the cost of the source with the most live entries: if one has 5 and another 2, the
// first loses its oldest. A source that sends a great many thus mostly displaces its own.
void ArrivalRecord::pushOutOne()
{
    if (bySize_.empty())
        return;
    // A copy, because erasing entries below removes the pair in bySize_ that holds this name.
    const std::string name = bySize_.rbegin()->second;
    const auto it = sources_.find(name);
    // Its stale entries go first; then its oldest, which is live.
    forgetBefore(it->second, name, -std::numeric_limits<double>::infinity());
    Source& source = it->second;
    if (!source.order.empty()) {
        erase(arrived_.find(source.order.front().second));
        source.order.pop_front();
        --queued_;
    }
    if (source.order.empty() && source.live == 0)
        sources_.erase(it);
}

// Takes the entry out of arrived_ and out of its source's count, but not out of the queue. A
// caller that holds the queue item pops it; otherwise it stays behind as stale.
void ArrivalRecord::erase(std::unordered_map<std::string, Entry>::iterator entry)
{
    const auto source = sources_.find(entry->second.source);
    if (source != sources_.end())
        counted(source->first, source->second, source->second.live - 1);
    arrived_.erase(entry);
}

void ArrivalRecord::counted(const std::string& name, Source& source, std::size_t live)
{
    // The pair is ordered by the count, so it has to be removed under the old count before the new
    // one is set. Sources with a count of 0 have no pair, which keeps pushOutOne from choosing
    // them.
    bySize_.erase({source.live, name});
    source.live = live;
    if (live > 0)
        bySize_.emplace(live, name);
}

// A digest kept at 100 and again at 200 has two items, and only that of 200 matches the entry.
// Comparing the doubles exactly works because item and entry are given the same value in keep.
bool ArrivalRecord::isLive(const std::pair<double, std::string>& item, const std::string& source) const
{
    const auto it = arrived_.find(item.second);
    return it != arrived_.end() && it->second.when == item.first && it->second.source == source;
}

void ArrivalRecord::rewrite(double oldest)
{
    std::string text;
    std::size_t lines = 0;
    // Expired entries of the earlier form leave memory here too, whereas those in arrived_ are
    // merely left out of the text.
    std::erase_if(earlier_, [oldest](const auto& entry) { return entry.second < oldest; });
    for (const auto& [digest, when] : earlier_) {
        text += earlierLine(when, digest);
        ++lines;
    }
    for (const auto& [name, source] : sources_)
        for (const auto& item : source.order)
            if (item.first >= oldest && isLive(item, name)) {
                text += line(item.first, item.second, name);
                ++lines;
            }
    // Open notes are written whatever their age, since they are not tested against oldest.
    for (const auto& [digest, taking] : taking_) {
        text += line(taking.when, digest + taking.check, taking.source, taking.storeID);
        ++lines;
    }
    try {
        writeFileAtomically(file_, text);
        linesInFile_ = lines;
        writeFailed_ = false;
    } catch (const IOException& e) {
        // linesInFile_ keeps its old count after a failure, so the file still counts as too long
        // at the next add.
        if (!writeFailed_)
            QZstuff::QZNlog(log_, 3, logSource, std::string("cannot rewrite the record: ") + e.what());
        writeFailed_ = true;
    }
}

} // namespace velloq
