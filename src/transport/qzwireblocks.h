#pragma once
// The enciphered stream of one arriving message after its cipher header:
// cut into blocks as the bytes come, straight into buffers of their own (or
// read from the connection into them), and opened in a cipher pipeline, on
// worker threads or at once, each in the place where it was cut: under a
// connection's cipher a block opens only there. The parser reads the opened
// blocks in stream order.
//
// Once the bundle's place in the stream is known, the worker that opens a
// block cut from then on writes the bundle's part of it into the bundle, at
// its place, so that the event loop neither writes nor copies it.
#include "transport/qzcipherpipeline.h"
#include "transport/qzencryption.h"
#include "transport/qzwire.h"
#include "transport/qzwirebundle.h"
#include "transport/qzwireparserclient.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace velloq {

class QZwireBlocks {
public:
    // cipher opens the blocks; bundle receives what the workers write of it.
    // Opening in place, readOpened reads each block once it is cut, before
    // the next, and answers false once the stream is refused.
    QZwireBlocks(QZencryptionRef cipher, QZcipherPipeline::Where opening, QZwireParserClient& client,
                 QZwireBundle& bundle, std::function<bool()> readOpened);
    // What is still being opened is no longer wanted.
    ~QZwireBlocks();
    QZwireBlocks(const QZwireBlocks&) = delete;
    QZwireBlocks& operator=(const QZwireBlocks&) = delete;

    const QZencryptionRef& cipher() const { return cipher_; }
    bool opensInPlace() const { return opening_ == QZcipherPipeline::Where::InPlace; }
    // The blocks waiting to be opened.
    const QZcipherPipeline& opener() const { return *opener_; }
    // Bytes that are no block were met: nothing after them is cut.
    bool cutOff() const { return cutOff_; }

    // Cuts the enciphered bytes into blocks for the opener. Bytes that are
    // no block go to it as a failure, to be refused in their turn.
    void cut(std::string_view incoming);
    // Reads through read up to available bytes: a length prefix, or as much
    // of the block as waits. Answers the bytes read.
    std::size_t readNext(std::size_t available, const std::function<std::size_t(std::span<char>)>& read);

    // The opened block at the front, in order; only when frontOpened().
    bool frontOpened() const { return opener_->frontDone(); }
    struct Opened {
        QZcipherPipeline::Result result;
        // Of its data, the first bytes that its worker wrote into the bundle.
        std::size_t bundleWritten = 0;
    };
    Opened takeOpened();
    // The block taken last was sealed as the stream's last.
    bool lastTaken() const { return lastTaken_; }
    void stop() { opener_->stop(); }

    // The bundle's key line was read with unread bytes of the opened blocks
    // after it, and its length bytes follow: the workers write its part of
    // every block cut from now on. Answers how many of its bytes lie in the
    // blocks cut before, which the event loop writes.
    std::uint64_t workersWriteBundle(std::size_t unread, std::uint64_t length);
    // The bundle ends beyond the blocks cut so far.
    bool bundleCutShort() const { return workersWriteFrom_ != 0 && cutEnd_ < bundleEnd_; }

private:
    // The block arriving is whole: on to the opener. False once the stream
    // was refused.
    bool cutBlock();
    // What the worker that opens a block of dataLength bytes of data, cut
    // now, writes of it into the bundle; nothing when it writes none.
    QZcipherPipeline::DataWork bundleWriteOfNextBlock(std::uint64_t dataLength);

    QZencryptionRef cipher_;
    QZcipherPipeline::Where opening_;
    QZwireBundle& bundle_;
    std::function<bool()> readOpened_;
    // The digits of a block's length prefix while they arrive.
    std::string lengthDigits_;
    // The length of the block awaited; 0 while its length prefix is awaited.
    std::uint64_t blockLength_ = 0;
    // The block arriving.
    QZwire::Frame block_;
    // The blocks being opened, in order.
    QZcipherPipelineRef opener_;
    // Blocks cut so far: the number of the next one.
    std::uint64_t blocksCut_ = 0;
    bool lastTaken_ = false;
    bool cutOff_ = false;
    // Where, in the deciphered stream, the blocks cut so far end, and the
    // block being read ends.
    std::uint64_t cutEnd_ = 0;
    std::uint64_t readEnd_ = 0;
    // Once the bundle's length is known, the workers write the bundle's
    // part of the blocks cut from then on as they open them, at its place:
    // of the stream from workersWriteFrom_ on, the part from bundleStart_ to
    // bundleEnd_. Zero while they write nothing.
    std::uint64_t workersWriteFrom_ = 0;
    std::uint64_t bundleStart_ = 0;
    std::uint64_t bundleEnd_ = 0;
    // The leaves the workers digest of the bundle's part of the blocks not
    // yet read, under the block's place in the stream.
    std::deque<QZwireBundle::PieceLeaves> openerLeaves_;
};

} // namespace velloq
