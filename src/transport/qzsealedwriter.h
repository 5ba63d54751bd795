#pragma once
// The write path of a sending connection. Worker threads read a few blocks
// of the bundle, and seal them on an enciphered connection, while the
// endpoint sends the one before, so the event loop only cuts the file and
// writes; the connection still hands the endpoint one frame per turn, in
// order. Each sealed block, and each piece of text, is cut so that its
// whole frame fits the endpoint's output space, so the frames sealed ahead
// of a large catalog hold little of it. Each block is sealed at its place in
// the stream, the message's last piece of text as the last block. A plain
// connection's frames are the bytes alone. Its file goes to a socket as it
// lies, in stretches the endpoint hands the system (takeStretch); to any
// other endpoint it is read by the workers as the sealed blocks are, in
// longer blocks that the endpoint queues whole.
#include "transport/endpoint.h"
#include "transport/qzcipherpipeline.h"
#include "transport/qzencryption.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velloq {

class QZsendSource;

class QZsealedWriter {
public:
    // The blocks sealed ahead at most: enough to keep the workers busy while
    // the endpoint sends the one before, even when one of them is scheduled
    // late.
    static constexpr std::size_t blocksSealedAhead = 16;
    // A plain connection's blocks are only read: one read while the
    // endpoint sends the one before keeps it busy, in less memory.
    static constexpr std::size_t plainBlocksAhead = 2;
    // A plain connection reads its file in stretches of this length, each
    // handed to the endpoint in one write: a block costs a hand-off to a
    // worker and back and a turn of the event loop whatever its length, and
    // in blocks of a sealed frame's length those cost the sender a third of
    // its processor time.
    static constexpr std::size_t plainBlockLength = std::size_t{512} << 10;
    // An endpoint that sends a file as it lies takes a plain connection's
    // file in stretches of up to this length: the stretch costs no memory,
    // and each costs a turn of the event loop.
    static constexpr std::uint64_t fileStretchLength = std::uint64_t{4} << 20;

    // Seals the pieces with cipher, or carries them plain without one, for
    // out (the connection's endpoint, which it keeps while the writer
    // lives); frameSealed runs on the event loop when the frame at the
    // front is sealed, or read.
    QZsealedWriter(QZencryptionRef cipher, QZsendSource& pieces, const endpointRef& out,
                   std::function<void()> frameSealed);

    // The next sealed frame, once it is ready; none while it is being
    // sealed, or when the whole message has been handed over. A block that
    // could not be read ends the send; a cipher that cannot seal ends it and
    // raises, as the failure is this program's own.
    std::optional<std::string> takeFrame();
    // The next stretch of the bundle, once the frames before it have gone
    // and at least a block's length of it may be read (or the rest): where
    // the endpoint sends files as they lie, a plain connection's bundle
    // goes so, not through the workers. None otherwise.
    std::optional<FileStretch> takeStretch();
    // Starts sealing the next pieces, up to blocksSealedAhead (plainBlocksAhead).
    void sealAhead();
    // The endpoint has sent everything handed to it and waits for the next
    // sealed frame.
    bool awaitingFrame() const { return awaiting; }
    // Blocks are being sealed: the next frame is not yet ready to write.
    bool sealing() const;
    // Blocks still on the workers finish there and are dropped.
    void stop();
    // A frame taken and written: its memory holds the next blocks read.
    void recycle(std::string frame);

private:
    // Hands the next piece of the message to the workers; false when none is left.
    bool sealNextPiece();
    // The next block of the bundle, read straight into its frame by the
    // worker that seals it; false when none could be read yet.
    bool sealFileBlock();
    // The most data a frame of text, or a sealed one, takes: the frame
    // fits the endpoint's output space.
    std::size_t frameDataLength() const;
    // The bundle goes in file stretches (takeStretch).
    bool sendsStretches() const;

    // The connection's, which outlives its writer; nullptr on a plain one.
    const QZencryption* crypter;
    QZsendSource& source;
    const endpointRef& link;
    // The pieces being sealed, in order; nullptr once stopped.
    QZcipherPipelineRef sealer;
    // The number of the next block handed to the sealer.
    std::uint64_t nextBlock = 0;
    bool awaiting = false;
    // The blocks handed to the workers at most.
    std::size_t ahead;
    // The memory of frames written, for the next blocks of the file.
    std::vector<std::string> spares;
};

} // namespace velloq
