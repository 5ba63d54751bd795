#pragma once
// The messages this node has taken from its peers, so that a message that
// arrives again is recognised: a sender that died before it recorded a
// delivery sends the message once more, and anybody on the network can play
// a recorded connection back. Each message is known by a digest of what
// names it for good (its author, the author's id for it, its kind and the
// part this node plays in its way), kept for the longest delivery period.
//
// The record lives in memory and in a file of its own in the data folder,
// "received messages": one line per message taken, the time in seconds and
// the digest, appended before the node answers. It is read at start-up and
// rewritten whenever the file holds far more lines than the record, expired
// entries left out. At most maxEntries messages are kept: a
// flood of distinct messages pushes out the oldest, never grows the record.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>

namespace velloq {

class ArrivalRecord {
public:
    static constexpr std::size_t maxEntries = 50'000;
    static constexpr const char* fileName = "received messages";

    // Reads the file in folder; what has expired goes at the first look.
    explicit ArrivalRecord(const std::filesystem::path& folder);

    // The digest of a message's identity parts.
    static std::string digestOf(const std::string& identity);
    // Whether the message arrived within keepSeconds of now.
    bool holds(const std::string& digest, double now, double keepSeconds);
    // Records the message as arrived now; a failure to write the file is
    // logged and leaves the record in memory.
    void add(const std::string& digest, double now, double keepSeconds);
    std::size_t size() const { return arrived_.size(); }

private:
    void forgetBefore(double oldest);
    void keep(const std::string& digest, double when);
    void rewrite();

    std::filesystem::path file_;
    // digest -> time of arrival; order_ holds the same, oldest first.
    std::unordered_map<std::string, double> arrived_;
    std::deque<std::pair<double, std::string>> order_;
    std::size_t linesInFile_ = 0;
    bool writeFailed_ = false;
};

} // namespace velloq
