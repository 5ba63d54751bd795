#pragma once
// The blocks of one connection on their way through the cipher. The
// connection hands frames in, in stream order; each is sealed or opened on a
// worker thread (or at once, where it is handed in, when the pipeline works
// in place), and they come back out in the order they went in, whatever
// order the workers finish in. The connection decides how many blocks it
// keeps in the pipeline, so that memory stays bounded whatever the size of
// the message.
//
// When the block at the front is done, the owner's call runs on the event
// loop from a queued call of its own, never inside a call the owner made.
// The workers share only each job's bytes and the cipher with the pipeline:
// a pipeline dropped, or stopped, with blocks still on the workers lets them
// finish and drops their results.
#include "transport/qzencryption.h"
#include "transport/qzwire.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace velloq {

class QZcipherPipeline : public std::enable_shared_from_this<QZcipherPipeline> {
public:
    enum class Work { Seal, Open };
    enum class Where { OnWorkers, InPlace };

    struct Result {
        QZwire::Frame frame;
        // Sealed, or opened; false for a block that did not open, for a
        // failure handed in, and when the cipher cannot seal.
        bool ok = false;
    };

    static std::shared_ptr<QZcipherPipeline> make(QZencryptionRef cipher, Work work, Where where);
    QZcipherPipeline(const QZcipherPipeline&) = delete;
    QZcipherPipeline& operator=(const QZcipherPipeline&) = delete;

    // The call made when the block at the front is done; only for a
    // pipeline on workers.
    void onFrontDone(std::function<void()> call);
    // The frame's block goes through the cipher.
    void push(QZwire::Frame frame);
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
        bool ok = false;
        // Set on the event loop only.
        bool done = false;
    };

    QZcipherPipeline(QZencryptionRef cipher, Work work, Where where);
    // On the worker, or in place: the only code that touches job's bytes
    // while it is out.
    static bool process(const QZencryption& cipher, Work work, Job& job);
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
