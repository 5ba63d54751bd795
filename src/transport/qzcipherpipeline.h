#pragma once
// The blocks of one connection on their way through the cipher. The
// connection hands frames in, in stream order; each is sealed or opened on a
// worker thread (or at once, where it is handed in, when the pipeline works
// in place), and they come back out in the order they went in, whatever
// order the workers finish in. A plain connection carries its frames
// through no cipher, only for the work done on their data. The connection
// decides how many blocks it keeps in the pipeline, so that memory stays
// bounded whatever the size of the message.
//
// When the block at the front is done, the owner's call runs on the event
// loop from a queued call of its own, never inside a call the owner made.
// The workers share only each job's bytes, its DataWork and the cipher with
// the pipeline: a pipeline dropped, or stopped, with blocks still on the
// workers lets them finish and drops their results.
#include "transport/qzencryption.h"
#include "transport/qzwire.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace velloq {

class QZcipherPipeline : public std::enable_shared_from_this<QZcipherPipeline> {
public:
    // Carry: the frames are plain data, taken up on the worker by their
    // DataWork alone; the pipeline has no cipher.
    enum class Work { Seal, Open, Carry };
    enum class Where { OnWorkers, InPlace };

    struct Result {
        QZwire::Frame frame;
        // Sealed, or opened; false for a block that did not open, for a
        // failure handed in, for a block that could not be filled in, and
        // when the cipher cannot seal.
        bool ok = false;
        // What went wrong in the block's DataWork; empty otherwise.
        std::string failure;
    };
    // Work on a block's data that the worker does besides the cipher: it
    // fills the data in before sealing, or takes it up after opening. It
    // returns the empty text when all went well, else what went wrong, and
    // touches nothing but the data and what it holds itself.
    using DataWork = std::function<std::string(std::span<char> data)>;

    static std::shared_ptr<QZcipherPipeline> make(QZencryptionRef cipher, Work work, Where where);
    // A frame for dataLength bytes of data under cipher's seal; without a
    // cipher, the data alone, as a plain connection sends it. In buffer's
    // memory when it has room: a new block's memory costs the system more
    // than the copy into it.
    static QZwire::Frame frameFor(const QZencryption* cipher, std::size_t dataLength, std::string buffer = {});
    QZcipherPipeline(const QZcipherPipeline&) = delete;
    QZcipherPipeline& operator=(const QZcipherPipeline&) = delete;

    // The call made when the block at the front is done; only for a
    // pipeline on workers.
    void onFrontDone(std::function<void()> call);
    // A block of dataLength bytes of data goes through the cipher at place,
    // its frame made and filled in on the worker: the event loop neither
    // reads nor clears its bytes. For sealing, or carrying plain data. The
    // frame is made in buffer's memory when it has room.
    void push(std::size_t dataLength, QZwire::BlockPlace place, DataWork fill, std::string buffer = {});
    // The frame's block goes through the cipher at the frame's place; a
    // block that opened then has its data taken up by afterOpening, if any,
    // on the worker, and its frame tells whether it was the last.
    void push(QZwire::Frame frame, DataWork afterOpening = {});
    // A failure found before the cipher (bytes that are no block): it comes
    // out in its turn, not ok.
    void pushFailure();

    bool empty() const { return jobs_.empty(); }
    bool frontDone() const;
    // The front block; only when frontDone().
    Result takeFront();
    // Blocks in the pipeline, and their bytes.
    std::size_t count() const { return jobs_.size(); }
    std::size_t bytes() const { return bytes_; }
    // Forgets every block and makes no more calls.
    void stop();

private:
    struct Job {
        QZwire::Frame frame;
        // A frame still to be made: its data's length and what fills it in
        // (its place waits in frame).
        std::size_t dataLength = 0;
        DataWork fill;
        DataWork afterOpening;
        // Its bytes as counted in bytes().
        std::size_t charged = 0;
        bool ok = false;
        std::string failure;
        // Set on the event loop only.
        bool done = false;
    };

    QZcipherPipeline(QZencryptionRef cipher, Work work, Where where);
    // On the worker, or in place: the only code that touches job's bytes
    // while it is out.
    static void process(const QZencryption* cipher, Work work, Job& job);
    void start(std::shared_ptr<Job> job);
    void finished(const std::shared_ptr<Job>& job);

    QZencryptionRef cipher_;
    Work work_;
    Where where_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::size_t bytes_ = 0;
    std::function<void()> frontDoneCall_;
};

using QZcipherPipelineRef = std::shared_ptr<QZcipherPipeline>;

} // namespace velloq
