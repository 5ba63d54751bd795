#pragma once
// A gzip stream deflated on several cores at once: the bytes are cut into
// chunks, each deflated on a worker thread primed with the tail of the bytes
// before it, and the chunks are handed out in order, joined into one gzip
// member that any inflater reads (every chunk but the last ends on a byte
// boundary with an empty stored block; the trailer's checksum is combined
// from the chunks' own). Each chunk goes at the level that brings it soonest
// (soonestLevel): its start, deflated at the fastest level, tells what it
// keeps, and, past the first few MiB, the chunks deflated before it how fast
// the workers go now; a chunk that does not pay is written in stored blocks. Memory stays
// bounded: at most as many chunks are in the works as there are workers,
// and writing waits for the oldest.
//
// A stream whose length was announced before its bytes (the pace's budget)
// keeps to it exactly: each chunk goes at the fastest level whose projected
// length, with the chunks in the works at theirs and what the rest is
// reckoned to keep at the budget's level, still fits (harder as room runs
// out). Each level's projections are corrected by what the chunks that went
// at it kept, and a chunk in the works holds room for the most any of them
// kept of its projection: several chunks are chosen before one comes back,
// the more so on a busy machine. The projections are only reckoned, so each
// chunk is weighed again as it is handed out, with everything before it
// written: one that would leave the rest too little room is deflated again
// at the thorough level. The member is padded to the length with empty
// blocks before its final one, which every inflater passes over. A stream
// that would pass the length stops with deflateBudgetExceeded before a byte
// past it is written.
#include "bundle/deflatechoice.h"
#include "platform/exceptions.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velloq {

class deflateBudgetExceeded : public IOException {
public:
    using IOException::IOException;
};

class gzipChunks {
public:
    // Takes the compressed bytes, in order; it may throw, which stops the stream.
    using Sink = std::function<void(const char* bytes, std::size_t count)>;

    // pace seeds the choice: the link, and what a sample of the bytes kept
    // and how fast it deflated; the chunks' own figures take over as they come.
    gzipChunks(Sink sink, const DeflatePace& pace);
    // Waits for the chunks still in the works and drops them.
    ~gzipChunks();
    gzipChunks(const gzipChunks&) = delete;
    gzipChunks& operator=(const gzipChunks&) = delete;

    void write(std::string_view data);
    // Deflates what is left and ends the member with its trailer.
    void finish();

    // The threads that deflate at once.
    static int workers();
    // The bytes of a member that expands to expanded bytes beyond its
    // deflated blocks' own: its header and trailer, the end of each chunk
    // and of the stream.
    static std::uint64_t framingBytes(std::uint64_t expanded);
    // The bytes that went at each level so far.
    std::uint64_t storedBytes() const;
    std::uint64_t deflatedBytes() const;

private:
    // A chunk's level; what its start says the fastest level keeps of it;
    // and the deflated length the budget holds room for until it is back.
    struct Choice {
        int level = fastestLevel;
        double probed = 0;
        double projected = 0;
    };
    struct Deflated {
        // The deflated bytes are the first used of bytes.
        std::string bytes;
        std::size_t used = 0;
        // The chunk itself, handed back for the next one, and the bytes
        // before it that primed deflate: a chunk may be deflated again.
        std::string input;
        std::string dictionary;
        // The chunk ends the deflate stream: the last of a stream without a
        // budget (a budgeted one's padding and final block follow its last).
        bool ends = false;
        Choice choice;
        std::uint32_t crc = 0;
        std::size_t length = 0;
        std::string error;
    };
    // What the chunks that went at one of the budget's levels kept against
    // what was reckoned for them, the most one kept of its reckoning, and
    // their expanded bytes.
    struct Learned {
        double kept = 0;
        double reckoned = 0;
        double most = 0;
        double expanded = 0;
    };
    // Deflates chunk into room, which grows as it needs, at the level that
    // pays as the stream goes now.
    Deflated deflateChunk(std::string chunk, std::string dictionary, std::string room, bool last);
    // Deflates out's input at level into out's bytes; answers the seconds it took.
    static double deflateAt(Deflated& out, int level);
    // The level for a chunk of length bytes whose start keeps share of its
    // length at the fastest level.
    Choice chooseLevel(double share, std::size_t length);
    // The fastest level whose projection fits the budget, under paceLock_.
    Choice budgetedLevel(double share, std::size_t length);
    // What level keeps of bytes whose start says the fastest level keeps
    // probed of them: the sample's figures alone.
    double reckoned(int level, double probed) const;
    // What level kept of the reckoning at most, as the chunks at it taught
    // (at first, those at any level, and never below the sample's figures:
    // a level that has not gone is not trusted to keep less than it says).
    double mostCorrection(int level) const;
    // What the budget's level is reckoned to keep of each byte not yet
    // chosen: the sample's share, corrected by what the chunks at that
    // level kept (before any went at it, never below the sample's).
    double restShare() const;
    // A chunk went at choice's level, which took one worker seconds and kept used bytes.
    void deflated(const Choice& choice, std::size_t length, std::size_t used, double seconds);
    // Whether chunk, handed out now, leaves the rest room at the budget's level.
    bool leavesRoom(const Deflated& chunk) const;
    // Deflates chunk again at the thorough level.
    void deflateHarder(Deflated& chunk);
    bool budgeted() const { return pace_.budget.length > 0; }
    // Hands bytes to the sink and counts them.
    void toSink(const char* bytes, std::size_t count);
    // Pads the member to its announced length, before its trailer.
    void pad();
    static std::string takeSpare(std::vector<std::string>& spares);
    void submit(bool last);
    void handOutOldest();

    Sink sink_;
    // The choice's figures, shared by the workers: the shares the sample
    // found, the rates as the chunks went.
    mutable std::mutex paceLock_;
    DeflatePace pace_;
    std::uint64_t storedBytes_ = 0;
    std::uint64_t deflatedBytes_ = 0;
    // The bytes whose deflate was timed: past a few MiB the workers' own
    // rates decide whether a chunk pays (firstLevel before).
    std::uint64_t paceMeasured_ = 0;
    // The budget's account: the bytes written and held for the chunks
    // chosen but not handed out; the expanded bytes of the chunks chosen;
    // and, for each of the budget's levels, what its chunks taught.
    double reserved_ = 0;
    std::uint64_t expandedChosen_ = 0;
    std::array<Learned, 3> learned_{};
    std::string chunk_;
    std::string dictionary_;
    // Runs the jobs on threads that last as long as the stream: a thread
    // made and ended for every chunk costs more than deflating it.
    void startWorkers();
    void work();

    std::deque<std::future<Deflated>> inWorks_;
    std::deque<std::packaged_task<Deflated()>> jobs_;
    std::mutex jobsLock_;
    std::condition_variable jobsChanged_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    // Chunks and rooms for deflated bytes that served already: buffers of
    // half a MiB made anew for every chunk cost more than deflating it.
    std::vector<std::string> spareChunks_;
    std::vector<std::string> spareRooms_;
    std::uint32_t crc_ = 0;
    std::uint64_t length_ = 0;
    // The bytes given to the sink.
    std::uint64_t written_ = 0;
    bool finished_ = false;
};

} // namespace velloq
