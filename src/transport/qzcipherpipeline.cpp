/*
 * Wraps each pushed block in a Job at the back of jobs_, runs process on it at once or on a
 * worker, and gives results out from the front, so the order of the pushes decides the order of
 * the results. Both push overloads meet in start, and takeFront takes back what start added to
 * bytes_. The queue and the count stay with the event loop, so they need no lock.
 */
#include "transport/qzcipherpipeline.h"

#include "transport/qzcipherworkers.h"

namespace velloq {

std::shared_ptr<QZcipherPipeline> QZcipherPipeline::make(QZencryptionRef cipher, Work work, Where where)
{
    // Workers need an event loop to hand their results back to.
    if (!cipherWorkers::available())
        where = Where::InPlace;
    return std::shared_ptr<QZcipherPipeline>(new QZcipherPipeline(std::move(cipher), work, where));
}

QZcipherPipeline::QZcipherPipeline(QZencryptionRef cipher, Work work, Where where)
    : cipher_(std::move(cipher))
    , work_(work)
    , where_(where)
{
}

QZwire::Frame QZcipherPipeline::frameFor(const QZencryption* cipher, std::size_t dataLength, std::string buffer)
{
    if (cipher)
        return QZwire::frameFor(cipher->sealOverhead(), dataLength, std::move(buffer));
    QZwire::Frame frame;
    frame.bytes = std::move(buffer);
    frame.bytes.resize(dataLength);
    return frame;
}

void QZcipherPipeline::onFrontDone(std::function<void()> call)
{
    frontDoneCall_ = std::move(call);
}

void QZcipherPipeline::process(const QZencryption* cipher, Work work, Job& job)
{
    if (job.fill) {
        // frameFor returns a new frame with a default place, so the place the job came with is
        // kept aside and put back.
        const QZwire::BlockPlace place = job.frame.place;
        job.frame = frameFor(cipher, job.dataLength, std::move(job.frame.bytes));
        job.frame.place = place;
        job.failure = job.fill(job.frame.data());
        if (!job.failure.empty())
            return;
    }
    const std::span<char> block = job.frame.block();
    switch (work) {
    case Work::Seal: job.ok = cipher->sealInPlace(block, job.frame.place); break;
    case Work::Open: job.ok = cipher->openInPlace(block, job.frame.place); break;
    case Work::Carry: job.ok = true; break;
    }
    // A failure here leaves ok true, so whoever takes the result has to look at failure as well as
    // ok.
    if (job.ok && job.afterOpening)
        job.failure = job.afterOpening(job.frame.data());
}

void QZcipherPipeline::push(QZwire::Frame frame, DataWork afterOpening)
{
    auto job = std::make_shared<Job>();
    job->frame = std::move(frame);
    job->afterOpening = std::move(afterOpening);
    job->charged = job->frame.bytes.size();
    start(std::move(job));
}

void QZcipherPipeline::push(std::size_t dataLength, QZwire::BlockPlace place, DataWork fill, std::string buffer)
{
    auto job = std::make_shared<Job>();
    job->frame.bytes = std::move(buffer);
    job->frame.place = place;
    job->dataLength = dataLength;
    job->fill = std::move(fill);
    // The frame does not exist yet, so its length prefix is not counted: 1000 bytes of data under
    // an overhead of 40 count as 1040. takeFront subtracts this stored number, not the size the
    // frame has by then.
    job->charged = dataLength + (cipher_ ? cipher_->sealOverhead() : 0);
    start(std::move(job));
}

void QZcipherPipeline::start(std::shared_ptr<Job> job)
{
    bytes_ += job->charged;
    jobs_.push_back(job);
    if (where_ == Where::InPlace) {
        process(cipher_.get(), work_, *job);
        job->done = true;
        return;
    }
    // The worker holds plain references; the queued call holds the job and
    // the cipher until the worker is done with them, and lets them go on
    // the event loop.
    Job& bytes = *job;
    const QZencryption* cipher = cipher_.get();
    cipherWorkers::run([&bytes, cipher, work = work_] { process(cipher, work, bytes); },
                       [weak = weak_from_this(), job, cipher = cipher_] {
                           job->done = true;
                           if (const auto self = weak.lock())
                               self->finished(job);
                       });
}

// The job charges no bytes and keeps ok false. No call announces it, even at the front, so the
// owner has to ask frontDone itself.
void QZcipherPipeline::pushFailure()
{
    auto job = std::make_shared<Job>();
    job->done = true;
    jobs_.push_back(std::move(job));
}

bool QZcipherPipeline::frontDone() const
{
    return !jobs_.empty() && jobs_.front()->done;
}

QZcipherPipeline::Result QZcipherPipeline::takeFront()
{
    const std::shared_ptr<Job> job = std::move(jobs_.front());
    jobs_.pop_front();
    bytes_ -= job->charged;
    return Result{std::move(job->frame), job->ok, std::move(job->failure)};
}

void QZcipherPipeline::stop()
{
    jobs_.clear();
    bytes_ = 0;
    frontDoneCall_ = nullptr;
}

// If blocks 1 and 2 are out and 2 finishes first, nothing is called; when 1 finishes there is one
// call for both. The owner therefore takes blocks until frontDone is false, or 2 would stay
// behind.
void QZcipherPipeline::finished(const std::shared_ptr<Job>& job)
{
    // Blocks behind the front wait for it; the owner takes them in turn.
    if (jobs_.empty() || jobs_.front() != job || !frontDoneCall_)
        return;
    // The owner may drop the pipeline inside its call.
    const auto self = shared_from_this();
    // A copy, because the call may run stop or onFrontDone, which would destroy the function while
    // it runs.
    const std::function<void()> call = frontDoneCall_;
    call();
}

} // namespace velloq
