#pragma once
// The messages this node has taken from its peers, so that a message that
// arrives again is recognised: a sender that died before it recorded a
// delivery sends the message once more, and anybody on the network can play
// a recorded connection back. Each message is known by a digest of what
// names it for good (its author, the author's id for it, its kind, its
// content and the part this node plays in its way), kept from the later of
// its arrival and its date for as long as a message may be on its way.
//
// The record lives in memory and in a file of its own in the data folder,
// "received messages": one line per message taken, the time its keeping
// counts from in seconds (an earlier build reads it as the arrival), the
// digest and the message's source (the address it came from), appended
// before the node answers. A message that goes into the store has a line
// before it is stored too, which names the id it is stored under as a
// fourth field: a run that ends between the store and the record leaves a
// message taken but not on record, which the next start puts on record
// once the store shows it holds that message (takeUnsettled), so that its
// sender's next try is not taken a second time. Such a line carries, after
// the digest, a second one (check) of what the store keeps of the message:
// the store keeps no digest of its bundle. The file is read at start-up and
// rewritten whenever it holds far more lines than the record, expired
// entries left out.
//
// This build's digests have 20 bytes (40 hex digits, 80 with the check);
// the builds before wrote 16 (32 digits), and read only lines with those,
// so that they pass over this build's lines and this build tells theirs
// apart. The lines of 16 bytes with a source name a message as those builds
// did, its bundle by their digest (bundle/bundledigest.h): they are kept,
// in their form, until they expire, and the newest of them tells which
// arrivals an earlier build may have taken (newestEarlierTaking). The lines
// of the form before those (the time and the digest, no source) name a
// message by its author, id and kind alone, without its content: a message
// that such a build took and its sender sends again after the upgrade
// matches one by those (holdsEarlier) for the rest of its period, and is
// not taken twice. Nothing is added to either form.
//
// At most capacity messages are kept, shared fairly among the sources: past
// it, the source that holds the most loses its oldest entry. So a flood of
// distinct messages from one source pushes out its own, never what the
// others' messages need, and never grows the record. Where a message that
// the record forgot could open again (under the network key), nothing is
// pushed out before its time: the caller asks hasRoom first and refuses a
// message while there is none, for the source alone while it holds its
// share (a quarter of the capacity), for every source once the record is
// full.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velloq {

class logger;

class ArrivalRecord {
public:
    static constexpr std::size_t maxEntries = 50'000;
    static constexpr const char* fileName = "received messages";
    // The source of the messages this node hands to itself.
    static constexpr const char* localSource = "local";

    // Reads the file in folder; what has expired goes at the first look.
    // Its failures are logged to log, the log of its node (nullptr:
    // nowhere).
    explicit ArrivalRecord(const std::filesystem::path& folder, logger* log = nullptr);

    // The share of the capacity that one source may hold where nothing is
    // pushed out: a quarter.
    static constexpr std::size_t sourceShares = 4;

    // The digest of a message's identity parts.
    static std::string digestOf(const std::string& identity);
    // The same as the builds before this one made it.
    static std::string earlierDigestOf(const std::string& identity);
    // Whether the message arrived within keepSeconds of now.
    bool holds(const std::string& digest, double now, double keepSeconds) const;
    // Whether a line of the earlier form holds the digest of what named the
    // message then, within keepSeconds of now.
    bool holdsEarlier(const std::string& digest, double now, double keepSeconds) const;
    // Records the message as arrived now from source, known for keepSeconds
    // from now; a failure to write the file is logged and leaves the record
    // in memory.
    void add(const std::string& digest, const std::string& source, double now, double keepSeconds);
    // The same, known for keepSeconds from from (the later of its arrival
    // and its date); past the capacity, an entry is pushed out only when
    // pushOut says so, else the record holds more for a while.
    void add(const std::string& digest, const std::string& source, double now, double keepSeconds, double from,
             bool pushOut);
    // Whether one more message from source fits without pushing out an
    // entry whose keepSeconds are not over at now: the record is not full
    // and the source holds less than its share. What is over goes.
    bool hasRoom(const std::string& source, double now, double keepSeconds);
    // The message is about to be stored under storeID, known from from: on
    // record in the file until add or abandon follows, or the next start
    // settles it. check: the digest of what the store keeps of it.
    void taking(const std::string& digest, const std::string& check, const std::string& source, double from,
                const std::string& storeID);
    // The message whose taking was on record was not taken.
    void abandon(const std::string& digest);
    // A message whose taking the last run put on record and never settled:
    // it went into the store under storeID, or never did.
    struct Unsettled {
        std::string digest;
        // Empty on the line of an earlier build, whose digest was its check.
        std::string check;
        std::string source;
        double when = 0;
        std::string storeID;
    };
    // The unsettled messages of the last run, once: the caller adds each
    // that the store holds.
    std::vector<Unsettled> takeUnsettled();
    std::size_t size() const { return arrived_.size(); }
    std::size_t earlierSize() const { return earlier_.size(); }
    // When the newest message that an earlier build took is kept from, as
    // far as its lines are still on record; none when there are none.
    std::optional<double> newestEarlierTaking() const { return newestEarlierTaking_; }
    // At most entries are kept from now on (maxEntries unless set).
    void setCapacity(std::size_t entries);

private:
    struct Entry {
        double when = 0;
        std::string source;
    };
    // A source's entries, oldest first; some may have been replaced or
    // pushed out (stale), live counts those that were not.
    struct Source {
        std::deque<std::pair<double, std::string>> order;
        std::size_t live = 0;
    };

    void keep(const std::string& digest, const std::string& source, double when);
    // The source's oldest entries older than oldest go, and stale ones at its front.
    void forgetBefore(Source& source, const std::string& name, double oldest);
    // Pushes out the oldest entry of the source that holds the most.
    void pushOutOne();
    void erase(std::unordered_map<std::string, Entry>::iterator entry);
    void counted(const std::string& name, Source& source, std::size_t live);
    bool isLive(const std::pair<double, std::string>& item, const std::string& source) const;
    std::size_t liveOf(const std::string& source) const;
    void rewrite(double oldest);
    // Appends one line to the file; a failure is logged once until a write works again.
    void append(const std::string& entry);

    std::filesystem::path file_;
    logger* log_;
    std::size_t capacity_ = maxEntries;
    // digest -> its arrival.
    std::unordered_map<std::string, Entry> arrived_;
    std::unordered_map<std::string, Source> sources_;
    // digest -> the taking under way, on record in the file: this run's,
    // and the last run's until takeUnsettled hands them over.
    std::unordered_map<std::string, Unsettled> taking_;
    // (entries live, source), to find the one that holds the most.
    std::set<std::pair<std::size_t, std::string>> bySize_;
    // The entries of the earlier form: digest -> time of arrival; at most
    // maxEntries, the newest.
    std::unordered_map<std::string, double> earlier_;
    std::optional<double> newestEarlierTaking_;
    std::size_t queued_ = 0;
    std::size_t linesInFile_ = 0;
    bool writeFailed_ = false;
};

} // namespace velloq
