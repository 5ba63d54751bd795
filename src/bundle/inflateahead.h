#pragma once
// The expansion of a compressed bundle on a thread of its own, a few blocks
// ahead of its reader: while the reader writes one block into its item, the
// next is inflated. At most a few MiB wait expanded, whatever the bundle.
//
// A few compressed bytes may stand for no output at all (empty blocks): the
// expansion is bounded as a placed bundle's is (boundedinflate.h), a member
// that reads on without expanding failing, while the padding of empty stored
// blocks passes. The worker looks whether it is to stop whenever it hands
// expanded bytes over, and a cooperative thread that waits for its next
// block longer than a few milliseconds waits on a system thread, so that
// the event loop never waits for the worker long.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velloq {

class inflateAhead {
public:
    // Expands the gzip stream in the open file fd from its start; path names
    // the bundle in the errors.
    inflateAhead(int fd, std::string path);
    // Stops the expansion; the file stays open.
    ~inflateAhead();
    inflateAhead(const inflateAhead&) = delete;
    inflateAhead& operator=(const inflateAhead&) = delete;

    // Copies the next expanded bytes, at most count, to out; answers how
    // many, fewer only at the end of the stream, which is the end of its
    // gzip member with its checksum and length checked. A stream that is cut
    // short, does not check or is no gzip stream throws IOException naming
    // the bundle.
    std::size_t take(char* out, std::size_t count);
    // Expands the stream again from its start.
    void restart();

private:
    void start();
    void stop();
    // The worker's loop.
    void expand();
    // Hands a full block to the reader once fewer than a few wait, leaving
    // block empty; false, when the expansion is to stop.
    bool ready(std::string& block);
    void finishWith(std::string failure);
    // Until a block is ready or the expansion has finished.
    void awaitBlock();
    // A block the reader has taken whole, or an empty one.
    std::string spareBlock();

    int fd_;
    std::string path_;
    std::thread worker_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> ready_;
    std::vector<std::string> spare_;
    // Read by the worker between calls into inflate, without the lock.
    std::atomic<bool> stopping_ = false;
    bool finished_ = false;
    std::string failure_;
    // The block being taken, and how far.
    std::string current_;
    std::size_t taken_ = 0;
};

} // namespace velloq
