#include "transport/qzsealedwriter.h"

#include "platform/exceptions.h"
#include "transport/qzsendsource.h"
#include "transport/qzwire.h"
#include "transport/sendresults.h"

#include <algorithm>
#include <limits>

namespace velloq {

QZsealedWriter::QZsealedWriter(QZencryptionRef cipher, QZsendSource& pieces, const endpointRef& out,
                               std::function<void()> frameSealed)
    : crypter(cipher.get())
    , source(pieces)
    , link(out)
    , sealer(QZcipherPipeline::make(cipher, cipher ? QZcipherPipeline::Work::Seal : QZcipherPipeline::Work::Carry,
                                    QZcipherPipeline::Where::OnWorkers))
    , ahead(cipher ? blocksSealedAhead : plainBlocksAhead)
{
    sealer->onFrontDone(std::move(frameSealed));
}

std::optional<std::string> QZsealedWriter::takeFrame()
{
    sealAhead();
    if (!sealer || !sealer->frontDone()) {
        // With nothing left to seal, the whole message has been handed over,
        // unless the bundle is still to be written.
        awaiting = sealer && (!sealer->empty() || source.waiting());
        return std::nullopt;
    }
    awaiting = false;
    QZcipherPipeline::Result sealed = sealer->takeFront();
    if (!sealed.failure.empty()) {
        source.blockFailed(sealed.failure);
        return std::nullopt;
    }
    if (!sealed.ok) {
        // Only a cipher whose key could not be derived seals nothing: as in
        // encryptBlock, the failure is ours and rises to the entry that
        // reached here, once the connection has ended.
        source.endWith(sendResult::abortedText);
        throw RuntimeException("the cipher has no key: its derivation failed");
    }
    return std::move(sealed.frame.bytes);
}

std::optional<FileStretch> QZsealedWriter::takeStretch()
{
    if (!sealer || !sendsStretches() || !sealer->empty() || source.stopped() || !source.inFile())
        return std::nullopt;
    std::uint64_t readable = 0;
    if (!source.bundleReadable(readable, plainBlockLength))
        return std::nullopt;
    // The endpoint is given work: it no longer waits.
    awaiting = false;
    FileStretch stretch = source.fileStretch(std::min(readable, fileStretchLength));
    source.finishBundle();
    return stretch;
}

bool QZsealedWriter::sendsStretches() const
{
    return !crypter && link && link->sendsFiles();
}

void QZsealedWriter::sealAhead()
{
    // Refilled once half of it has gone out: the blocks then reach the
    // workers in batches, and a worker woken for one finds the next waiting.
    if (sealer && sealer->count() > ahead / 2)
        return;
    while (sealer && !source.stopped() && sealer->count() < ahead && sealNextPiece()) {}
}

bool QZsealedWriter::sealNextPiece()
{
    if (source.inFile())
        return sealFileBlock();
    QZsendSource::Text text;
    if (!source.takeNext(link ? frameDataLength() : std::numeric_limits<std::size_t>::max(), text))
        return false;
    if (!text.item)
        return sealFileBlock();
    QZwire::Frame frame = QZcipherPipeline::frameFor(crypter, text.size);
    std::copy_n(text.item->begin() + static_cast<std::ptrdiff_t>(text.from), text.size, frame.data().begin());
    // The message ends with text: its last piece is the stream's last block.
    frame.place = {nextBlock++, source.allTaken()};
    sealer->push(std::move(frame));
    return true;
}

std::size_t QZsealedWriter::frameDataLength() const
{
    const auto frameSize = static_cast<std::size_t>(std::max(link->getMaxSendSize(), 1));
    return crypter ? QZwire::frameDataLimit(crypter->sealOverhead(), frameSize) : frameSize;
}

bool QZsealedWriter::sealFileBlock()
{
    if (!link) {
        source.endWith(sendResult::abortedText);
        return false;
    }
    if (sendsStretches())
        return false;
    const std::size_t frameData = crypter ? frameDataLength() : plainBlockLength;
    // The workers read only what has been written, a whole frame's worth
    // at a time: many small files grow the bundle in small steps.
    std::uint64_t readable = 0;
    if (!source.bundleReadable(readable, frameData))
        return false;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(frameData, readable));
    std::string buffer;
    if (!spares.empty()) {
        buffer = std::move(spares.back());
        spares.pop_back();
    }
    sealer->push(n, {nextBlock++, false}, source.blockReader(n), std::move(buffer));
    source.finishBundle();
    return true;
}

bool QZsealedWriter::sealing() const
{
    return sealer && !sealer->empty() && !sealer->frontDone();
}

void QZsealedWriter::recycle(std::string frame)
{
    if (spares.size() < ahead)
        spares.push_back(std::move(frame));
}

void QZsealedWriter::stop()
{
    if (sealer) {
        sealer->stop();
        sealer.reset();
    }
}

} // namespace velloq
