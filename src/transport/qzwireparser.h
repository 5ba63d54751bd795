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
//
// The parser reads the pairs itself; the cutting and opening of the blocks
// is QZwireBlocks', and the bundle's way into its file or to its placer
// QZwireBundle's.
#include "bundle/attachmentscatalog.h"
#include "messages/qzmessage.h"
#include "transport/qzcipherpipeline.h"
#include "transport/qzencryption.h"
#include "transport/qzwireblocks.h"
#include "transport/qzwirebundle.h"
#include "transport/qzwireparserclient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velloq {

class logger;

class QZwireParser {
public:
    using Opening = QZcipherPipeline::Where;

    // logSource names the connection in the log lines about the bundle file,
    // which go to log, the log of the receiving node (nullptr:
    // nowhere).
    QZwireParser(QZwireParserClient& client, std::string logSource, Opening opening = Opening::InPlace,
                 logger* log = nullptr);
    // Deletes a bundle file that was not handed over with a whole message.
    ~QZwireParser() = default;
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
    // The attachment bundle: whether it is arriving (its key line came, its
    // last byte not), its length as its pair announced it, its bytes
    // received so far and the time its placer charged to the peer.
    const QZwireBundle& bundle() const { return bundle_; }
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
    QZencryptionRef cipher() const { return blocks_ ? blocks_->cipher() : nullptr; }

private:
    enum class Mode { Line, Raw };

    void readCipherHeader();
    // What feed does once the bytes are in.
    void afterFeeding();
    // Reads the opened blocks at the front, in order; false once the stream
    // is refused.
    bool readOpenedBlocks();
    // Takes count bytes of the bundle that a worker wrote; false when it
    // refused the stream.
    bool takeBundleWrittenByWorker(std::uint64_t count);
    // Parses the plain stream: the bytes left from before, then these.
    void handleData(std::string_view incoming);
    // Each returns false when it refused the stream.
    bool takeKeyLine(std::string_view line);
    // length: the bundle's, when its pair gives one.
    bool openBundle(std::optional<std::uint64_t> length);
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
    // The bundle could not be stored (why is in the log): the peer hears
    // only that it was not stored. Answers false.
    bool refuseBundle();

    QZwireParserClient& client_;
    QZmessageRef message_;
    bool done_ = false;

    // Before the first byte it is not known whether a cipher header comes.
    bool decided_ = false;
    Opening opening_;
    // Bytes of the cipher header while it arrives.
    std::string raw_;
    // The attachment bundle, declared before the blocks whose workers write
    // into it, so that they stop first.
    QZwireBundle bundle_;
    // The enciphered blocks, from the header's acceptance on; nullptr on a
    // plain connection.
    std::unique_ptr<QZwireBlocks> blocks_;
    // The blocks are bound to their places (a connection's cipher): the end
    // line comes in the block sealed as the last.
    bool placesBound_ = false;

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
};

} // namespace velloq
