#pragma once
// The receiving side of the node protocol as an incremental reader: the
// connection hands it every arrival as it comes, in any cutting, and it
// tells its client what the bytes amount to. It recognises the cipher
// header, deciphers the blocks, reads the pairs into a message, writes the
// attachment bundle straight into a file and notices the end line; the
// connection writes the reply and moves bytes, nothing more.
//
// It holds little: the cipher header, block lengths, lines, other file pairs
// and the message as a whole have caps (QZwire), and a peer that goes past
// one is refused. The bundle goes to disk as it arrives, whatever its size.
// A catalog's line, which lists every item of a drop, is read into the
// catalog as it arrives, never held as one text, under the catalog's own
// caps (attachmentsCatalog).
//
// Enciphered blocks are cut from the arrivals as they come, straight into
// buffers of their own (or read from the connection into them, where its
// owner lets the parser read), and opened in a cipher pipeline: on worker threads
// for a connection (the parser then reads each block once it is open, in
// stream order, and tells its client so from the event loop), or at once,
// inside feed, for a parser that opens in place. Either way the stream reads
// the same. While blocks wait to be opened the parser is busy: its owner
// feeds it no more until it is told that blocks were opened. Once the
// bundle's length has been read, the bundle's part of each block cut from
// then on is written into the bundle file by the worker that opens it, at
// its place in the file, so that the event loop neither writes nor copies
// it; the bundle is whole when its last block is read, as before.
//
// Where the client gives a placer for the bundle, its bytes go to the placer
// in place of the file, by the same roads: the items are placed as they
// arrive, and the message carries them in place of a bundle. On a plain
// connection whose blocks would be opened on workers, the workers take each
// arrival's bundle bytes (the arrival itself when it holds nothing else and
// the parser may keep it, else a copy), digest them and place them or write
// them into the file, so that the event loop neither makes the items nor
// digests nor writes the bundle: the parser is busy while too many wait, and
// reads on past the bundle once they are all written.
//
// The bundle's bytes are digested as they arrive, the workers digesting the
// leaves that lie whole in their blocks, so that the message can be known
// again by its content; the message carries the digest.
#include "bundle/attachmentscatalog.h"
#include "bundle/bundledigest.h"
#include "foundation/receivingroom.h"
#include "messages/qzmessage.h"
#include "platform/folderitem.h"
#include "platform/streams.h"
#include "transport/qzbundleplacer.h"
#include "transport/qzcipherpipeline.h"
#include "transport/qzencryption.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velloq {

class logger;

class QZwireParserClient {
public:
    virtual ~QZwireParserClient() = default;
    // A complete cipher header arrived; header holds exactly its bytes. The
    // answer is the cipher that deciphers the rest of the connection, or
    // nullptr with the reason for the refusal in error.
    virtual QZencryptionRef wireCipherForHeader(const std::string& header, std::string& error) = 0;
    // A new file, not yet there, to receive the attachment bundle; an item
    // without a path when there is nowhere to put it.
    virtual FolderItem wireNewBundleFile() = 0;
    // Asked first, for a bundle of a known length: a placer for its items as
    // they arrive, in place of the file; nullptr for the file.
    virtual QZbundlePlacerRef wireBundlePlacer(const QZmessageRef& /*message*/, std::uint64_t /*length*/)
    {
        return nullptr;
    }
    // Why a bundle of the length its pair announces cannot be taken (no room
    // for it); empty when it can. Asked before its first byte.
    virtual std::string wireBundleRefusal(std::uint64_t /*announcedLength*/) { return {}; }
    // The fourth pair is complete: the first four values are the sender's
    // platform, version, node flags and name, whatever their keys.
    virtual void wireSenderArrived(const std::string& platform, const std::string& version, const std::string& flags,
                                   const std::string& name) = 0;
    // The end line: the message is whole. From here on the bundle file is
    // the message's (under "encs"), and nothing more is read.
    virtual void wireMessageArrived(const QZmessageRef& message) = 0;
    // The stream is refused with this one-line text; nothing more is read,
    // and a bundle file received so far is gone.
    virtual void wireRefused(const std::string& text) = 0;
    // A parser that opens blocks on workers has opened blocks, or placed
    // bundle bytes: feed it (nothing, or what arrived meanwhile) to have
    // them read. Called on the event loop, never inside a call the client
    // made.
    virtual void wireBlocksOpened() {}
};

class QZwireParser {
public:
    using Opening = QZcipherPipeline::Where;

    // logSource names the connection in the log lines about the bundle file,
    // which go to log, the log of the receiving node (nullptr:
    // nowhere).
    QZwireParser(QZwireParserClient& client, std::string logSource, Opening opening = Opening::InPlace,
                 logger* log = nullptr);
    // Deletes a bundle file that was not handed over with a whole message.
    ~QZwireParser();
    QZwireParser(const QZwireParser&) = delete;
    QZwireParser& operator=(const QZwireParser&) = delete;

    // Reads the next bytes of the connection, after the blocks opened since
    // the last call. Once the message was handed over or refused, everything
    // is ignored.
    void feed(std::string_view bytes);
    // The same, for an arrival the parser may keep: on a plain connection
    // whose bundle goes through the workers, an arrival of bundle bytes
    // alone goes to them as it is, uncopied.
    void feedArrival(std::string arrival);
    // Takes up to available bytes through read, which moves up to a span's
    // size of the connection's waiting bytes into the span and answers how
    // many it moved. On an enciphered connection each block's bytes go from
    // the connection straight into the block, uncopied, and reading stops
    // once the parser is busy, leaving the rest to wait there; otherwise the
    // bytes are fed as one arrival. Answers the bytes taken.
    using Source = std::function<std::size_t(std::span<char>)>;
    std::size_t feedFrom(std::size_t available, const Source& read);

    // The message was handed over or refused.
    bool done() const { return done_; }
    // The bytes held in memory for the message on its way in: its text so
    // far and what waits to be parsed, deciphered, placed or digested.
    // Nothing once done.
    std::size_t heldBytes() const;
    // The attachment bundle is arriving: its key line came, its last byte not.
    bool inBundle() const
    {
        return bundleStream_ != nullptr || (placer_ && !placed_ && bundleBytes_ < bundleLength_.value_or(0));
    }
    // The bundle's length as its pair announced it; none before its key
    // line, or when the pair gives none.
    std::optional<std::uint64_t> bundleLength() const { return bundleLength_; }
    // The bundle's bytes received so far.
    std::uint64_t bundleBytes() const { return bundleBytes_; }
    // The time its placer spent on bytes that brought less than they cost,
    // the peer's (QZbundlePlacer::chargedMilliseconds); 0 without a placer.
    std::int64_t chargedMilliseconds() const { return placer_ ? placer_->chargedMilliseconds() : 0; }
    // Enough blocks wait to be opened, or bundle bytes to be placed: feed no
    // more bytes until the client hears of opened blocks.
    bool busy() const;
    // Blocks are being opened, or bundle bytes placed: more of the message
    // is still to be read.
    bool opening() const;
    // The bundle still wants bytes beyond all that was fed: were the stream
    // to end here, what is being opened or placed could not complete it.
    bool bundleCutShort() const;
    // The connection's cipher, once its header was accepted; nullptr on a
    // plain connection.
    const QZencryptionRef& cipher() const { return cipher_; }

private:
    enum class Mode { Line, Raw };

    void readCipherHeader();
    // Cuts the enciphered bytes into blocks for the opener.
    void splitBlocks(std::string_view incoming);
    // The block arriving is whole: on to the opener.
    void cutBlock();
    // What feed does once the bytes are in.
    void afterFeeding();
    // Reads the opened blocks at the front, in order.
    void readOpenedBlocks();
    // What the worker that opens a block of dataLength bytes of data, cut
    // now, writes of it into the bundle file; nothing when it writes none.
    QZcipherPipeline::DataWork bundleWriteOfNextBlock(std::uint64_t dataLength);
    // A worker's write of count bytes, the first of its data, at offset in
    // the bundle: to the placer, or into the file.
    QZcipherPipeline::DataWork bundleWriteAt(std::uint64_t offset, std::size_t count);
    // On a plain connection whose blocks would be opened on workers, the
    // bundle's bytes go through them as well.
    void carryToWorkers();
    // Takes count bytes of the bundle that a worker wrote; false when it
    // refused the stream.
    bool takeBundleWrittenByWorker(std::uint64_t count);
    // The bundle's bytes from offset on lie first in a block's data, count of
    // them: work then digests their whole leaves as well, into a list that
    // pieces holds under key until the block is read.
    struct PieceLeaves {
        std::uint64_t key = 0;
        std::shared_ptr<BundleDigest::Leaves> leaves;
    };
    static QZcipherPipeline::DataWork digestingLeaves(QZcipherPipeline::DataWork work, std::uint64_t offset,
                                                      std::size_t count, std::deque<PieceLeaves>& pieces,
                                                      std::uint64_t key);
    // Adds bytes, the bundle's next, to its digest with the leaves that
    // pieces holds under key, if any.
    void digestPiece(std::string_view bytes, std::deque<PieceLeaves>& pieces, std::uint64_t key);
    // Parses the plain stream: the bytes left from before, then these.
    void handleData(std::string_view incoming);
    // Each returns false when it refused the stream.
    bool takeKeyLine(std::string_view line);
    // length: the bundle's, when its pair gives one.
    bool openBundle(std::optional<std::uint64_t> length);
    // The bundle is arriving, into its file or to a placer.
    bool bundleOpen() const { return bundleStream_ || (placer_ && !placed_); }
    // The bundle's first end bytes are written.
    bool bundleWritten(std::uint64_t end);
    bool writeBundle(std::string_view bytes);
    // Takes the bundle's bytes that the workers placed, in order; false when
    // the stream is refused.
    bool takePlaced();
    bool completeBundlePair();
    bool countTextBytes(std::uint64_t count);
    // Reads the catalog's line from the front of rest; true once its line end
    // came and the pair is complete.
    bool readCatalog(std::string_view& rest);
    void completePair(const std::string& value);
    // The pair's value was taken: on to the next key.
    void endPair(const std::string& value);
    void finish();
    void refuse(const std::string& text);
    // The bundle cannot be stored here: why goes to the log, the peer
    // hears only that it was not stored.
    void refuseBundle(const std::string& why);
    void discardBundle();

    QZwireParserClient& client_;
    std::string logSource_;
    logger* log_;
    QZmessageRef message_;
    bool done_ = false;

    // Before the first byte it is not known whether a cipher header comes.
    bool decided_ = false;
    QZencryptionRef cipher_;
    Opening opening_;
    // Bytes of the cipher header while it arrives.
    std::string raw_;
    // The digits of a block's length prefix while they arrive.
    std::string lengthDigits_;
    // The length of the block awaited; 0 while its length prefix is awaited.
    std::uint64_t blockLength_ = 0;
    // The block arriving.
    QZwire::Frame block_;
    // The blocks being opened, in order, from the header's acceptance on.
    QZcipherPipelineRef opener_;
    // Bytes that are no block were met: nothing after them is cut.
    bool cutOff_ = false;
    // Where, in the deciphered stream, the blocks cut so far end, and the
    // block being read ends.
    std::uint64_t cutEnd_ = 0;
    std::uint64_t readEnd_ = 0;
    // Once the bundle's length is known, the workers write the bundle's
    // part of the blocks cut from then on into its file as they open them,
    // at its place: of the stream from workersWriteFrom_ on, the part from
    // bundleStart_ to bundleEnd_. Zero while they write nothing.
    std::uint64_t workersWriteFrom_ = 0;
    std::uint64_t bundleStart_ = 0;
    std::uint64_t bundleEnd_ = 0;

    // The arrival being fed through feedArrival, while the parser may still
    // take its buffer; nullptr otherwise.
    std::string* arrival_ = nullptr;
    // Plain bytes not yet parsed, from bufferStart_ on.
    std::string buffer_;
    std::size_t bufferStart_ = 0;
    // Where in the unparsed bytes the search for the end of the line goes on.
    std::size_t scanFrom_ = 0;
    Mode mode_ = Mode::Line;
    bool expectingValue_ = false;
    std::string key_;
    // In raw mode, the file pair's bytes still to come.
    std::uint64_t rawRemaining_ = 0;
    std::uint64_t textBytes_ = 0;
    // The catalog whose line is arriving.
    std::optional<attachmentsCatalog::Reader> catalogReader_;
    // The bytes of every catalog line of the message so far, and what the
    // catalogs read hold.
    std::uint64_t catalogTextBytes_ = 0;
    std::size_t catalogsHeld_ = 0;
    std::int32_t pairsRead_ = 0;
    std::string platform_;
    std::string version_;
    std::string flags_;

    // The bundle file from its key line until the message is handed over.
    FolderItem bundleFile_;
    // Shared with the workers that write into it. Closed here only once the
    // bundle's last byte was read, when they are done with it; otherwise by
    // the last holder, so that no worker writes to a descriptor closed and
    // reused.
    std::shared_ptr<BinaryStream> bundleStream_;
    std::uint64_t bundleBytes_ = 0;
    // The disk room the file's bytes still to come take, beside the other
    // receptions'; none for a bundle of no announced length.
    fileUtilities::receivingClaimRef bundleRoom_;
    // In place of the file: what places the bundle's items as they arrive,
    // from the key line on.
    QZbundlePlacerRef placer_;
    std::optional<std::uint64_t> bundleLength_;
    // The placer has every byte: the items went to the message.
    bool placed_ = false;
    // On a plain connection, the bundle's bytes on their way to the placer
    // or the file through the workers, in stream order, and the bundle's
    // bytes handed to them so far.
    QZcipherPipelineRef placing_;
    std::uint64_t placingEnd_ = 0;
    // The buffer of an arrival placed, kept for the next arrival.
    std::string spareArrival_;
    // The write of the bundle's bytes that came in blocks cut before the
    // workers began writing: the event loop writes them.
    QZbundlePlacer::Write readiedWrite_;
    // The digest of the bundle's bytes read so far, and the leaves that the
    // workers digest of the blocks not yet read: under the block's place in
    // the stream for the opener, its place in the bundle for the placing.
    BundleDigest bundleDigest_;
    std::deque<PieceLeaves> openerLeaves_;
    std::deque<PieceLeaves> placingLeaves_;
};

} // namespace velloq
