#pragma once
// A file that this program is still writing, towards a length it knew before
// the first byte: the bytes come in order from its start. Whoever reads it
// meanwhile (a connection that sends it, a delivery that unpacks it) finds it
// by its path, reads only what is written and is woken when more is, or when
// the file ends whole or never will be: no polling. Everything here runs on
// the main thread, in the event loop and its cooperative threads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class GrowingFile {
public:
    // Replaced: the writer put another whole file, of another length, at
    // the path; a reader starts over from it.
    enum class State { Growing, Whole, Failed, Replaced };

    // Puts the file at path on record as growing to length bytes, none of
    // them written yet. It stays on record until it ends.
    static std::shared_ptr<GrowingFile> begin(const std::filesystem::path& path, std::int64_t length);
    // The file at path while it grows; nullptr for any other file.
    static std::shared_ptr<GrowingFile> find(const std::filesystem::path& path);

    // A file whose writer lets it go before its end never will be whole.
    ~GrowingFile();
    GrowingFile(const GrowingFile&) = delete;
    GrowingFile& operator=(const GrowingFile&) = delete;

    std::int64_t written() const { return written_; }
    std::int64_t length() const { return length_; }
    State state() const { return state_; }
    const std::string& path() const { return path_; }

    // The writer: count more bytes follow the ones written. The file is
    // whole when they reach its length.
    void grew(std::int64_t count);
    // The writer: the file will never be whole.
    void fail();
    // The writer: the file at the path is whole now, but not the one whose
    // bytes were read so far (it kept another length). Called as soon as
    // the new file is renamed over the path, before anything yields: a
    // reader that finds the path meanwhile reads the new file under the
    // old record.
    void replaced();
    // Whether this record is of the file at path.
    bool isAt(const std::filesystem::path& path) const;

    // Calls wake once, at the next growth or end; at once when the file has
    // ended already.
    void whenChanged(std::function<void()> wake);

private:
    GrowingFile(std::string path, std::int64_t length);
    void end(State state);
    void wakeAll();

    std::string path_;
    std::int64_t length_;
    std::int64_t written_ = 0;
    State state_ = State::Growing;
    std::vector<std::function<void()>> waiting_;
};

using GrowingFileRef = std::shared_ptr<GrowingFile>;

} // namespace velloq
