// The receiving side of the node protocol: one message, plain or enciphered,
// read from the bytes in any cutting, with its bundle streamed to a file or
// to a placer of its items.
#include "bundle/attachmentscatalog.h"
#include "bundle/bundledigest.h"
#include "transport/qzwire.h"
#include "transport/qzwireparser.h"
#include "transportciphers.h"

#include "support/smallfilesystem.h"

#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "platform/streams.h"
#include "support/eventwait.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace velloq {
namespace {

const std::string CRLF = "\r\n";

// Takes the bundle's bytes at their places, as a placer of its items does,
// and checks that they are readied in order and written once readied.
class CollectingPlacer : public QZbundlePlacer {
public:
    explicit CollectingPlacer(std::uint64_t length)
        : bytes(std::make_shared<std::string>(length, '\0'))
    {
    }

    Write prepare(std::uint64_t length) override
    {
        const std::uint64_t start = std::exchange(readied, readied + length);
        EXPECT_LE(readied, bytes->size());
        return
            [bytes = bytes, start, end = readied, failFrom = failFrom](std::uint64_t offset, std::string_view chunk) {
                if (offset < start || offset + chunk.size() > end)
                    return std::string("a write outside what was readied");
                if (offset + chunk.size() > failFrom)
                    return std::string("cannot write: No space left on device");
                bytes->replace(offset, chunk.size(), chunk);
                return std::string();
            };
    }
    std::size_t heldBytes() const override { return held; }
    std::string written(std::uint64_t end) override
    {
        EXPECT_LE(end, readied);
        writtenEnd = end;
        return {};
    }
    std::string finish(QZmessage&) override
    {
        finished = writtenEnd == bytes->size();
        return {};
    }

    std::shared_ptr<std::string> bytes;
    // Writes past this fail, as on a disk that fills up.
    std::uint64_t failFrom = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t readied = 0;
    std::uint64_t writtenEnd = 0;
    bool finished = false;
    // What it says it holds in memory.
    std::size_t held = 0;
};

// Stands for the receiving connection: the node's cipher check, the
// attachments folder or a placer, and a line for everything the parser tells.
class Recorder : public QZwireParserClient {
public:
    explicit Recorder(const std::filesystem::path& folder)
        : folder_(folder)
    {
    }

    QZencryptionRef wireCipherForHeader(const std::string& header, std::string& error) override
    {
        events.push_back("header " + std::to_string(header.size()));
        const QZwire::CipherHeader read = QZwire::readCipherHeader(header);
        if (!nodeCipher) {
            error = noCipherReason;
            return nullptr;
        }
        if (!QZwire::opensToTestText(*nodeCipher, read.testBlock)) {
            error = QZwire::refusal::badTestText;
            return nullptr;
        }
        return nodeCipher;
    }

    FolderItem wireNewBundleFile() override
    {
        if (folder_.empty())
            return {};
        lastBundle = FolderItem(folder_ / std::to_string(++bundles));
        return lastBundle;
    }

    QZbundlePlacerRef wireBundlePlacer(const QZmessageRef&, std::uint64_t length) override
    {
        if (placing) {
            placer = std::make_shared<CollectingPlacer>(length);
            placer->failFrom = placingFailsFrom;
        }
        return placer;
    }

    void wireSenderArrived(const std::string& platform, const std::string& version, const std::string& flags,
                           const std::string& name) override
    {
        events.push_back("sender " + platform + "|" + version + "|" + flags + "|" + name);
    }

    void wireMessageArrived(const QZmessageRef& message) override
    {
        bundleDigest = message->arrivedBundleDigest;
        std::string pairs;
        for (const std::string& key : message->order()) {
            pairs += " " + key + "=";
            if (auto bundle = message->get(key).objectAs<FolderItem>()) {
                pairs += "[" + readWholeFile(bundle->path()) + "]";
                bundle->remove();
            } else if (auto catalog = message->get(key).objectAs<attachmentsCatalog>()) {
                pairs += "{" + catalog->serialize() + "}";
            } else {
                pairs += message->get(key).textValue();
            }
        }
        if (placer)
            pairs += " placed" + std::string(placer->finished ? "=[" + *placer->bytes + "]" : " in part");
        events.push_back("message" + pairs);
    }

    void wireRefused(const std::string& text) override { events.push_back("refused " + text); }
    void wireBlocksOpened() override
    {
        if (blocksOpened)
            blocksOpened();
    }

    QZencryptionRef nodeCipher;
    bool placing = false;
    std::uint64_t placingFailsFrom = std::numeric_limits<std::uint64_t>::max();
    std::shared_ptr<CollectingPlacer> placer;
    std::function<void()> blocksOpened;
    std::string noCipherReason = QZwire::refusal::unknownEncryptionType;
    std::vector<std::string> events;
    FolderItem lastBundle;
    int bundles = 0;
    // What the last message that arrived carried as its bundle's digest.
    std::string bundleDigest;

private:
    std::filesystem::path folder_;
};

// Bytes of the bundle that look like the protocol's own.
std::string bundleBytes()
{
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += std::to_string(i) + ".\r\n~std~5." + std::string(1, static_cast<char>(i % 256)) + "\r\n.\r\n";
    return bytes;
}

// A message as a node writes it, with a blank line, another file pair and
// bytes after its end line.
std::string plainStream()
{
    using namespace QZwire;
    return textPair("plat", "lnx") + textPair("vers", "2.1") + textPair("fromFlags", "s") + textPair("from", "ann")
           + textPair("type", "msg") + CRLF + textPair("id", "s42") + filePairHead("encs", bundleBytes().size())
           + bundleBytes() + filePairHead("note", 6) + "sa~.\r\n" + textPair("text", "shi\\nthere")
           + std::string(endLine) + "after\r\n.\r\n";
}

const std::vector<std::string> plainEvents = {
    "sender lnx|2.1|s|ann",
    "message plat=lnx vers=2.1 fromFlags=s from=ann type=msg id=42 encs=[" + bundleBytes()
        + "] note=a~.\r\n text=hi\r\nthere",
};

class QZwireParserTest : public ::testing::Test {
protected:
    // The events of one parser fed the pieces in turn.
    std::vector<std::string> parse(const std::vector<std::string_view>& pieces)
    {
        Recorder recorder(scratch.path());
        recorder.nodeCipher = nodeCipher;
        recorder.placing = placing;
        {
            QZwireParser parser(recorder, "7 QZreceiveConn");
            for (std::string_view piece : pieces)
                parser.feed(piece);
        }
        return recorder.events;
    }

    std::vector<std::string> parse(std::string_view stream) { return parse(std::vector<std::string_view>{stream}); }

    // The events of a parser that opens its blocks on the workers, fed as a
    // connection feeds it: no bytes while it is busy, nothing but the
    // opened blocks when it says so. Returns once the message has ended.
    std::vector<std::string> parseOnWorkers(const std::vector<std::string_view>& pieces)
    {
        Recorder recorder(scratch.path());
        recorder.nodeCipher = nodeCipher;
        recorder.placing = placing;
        {
            QZwireParser parser(recorder, "7 QZreceiveConn", QZwireParser::Opening::OnWorkers);
            recorder.blocksOpened = [&parser] { parser.feed({}); };
            for (std::string_view piece : pieces) {
                EXPECT_TRUE(testing::processEventsUntil([&] { return !parser.busy(); }));
                if (keepArrivals)
                    parser.feedArrival(std::string(piece));
                else
                    parser.feed(piece);
            }
            EXPECT_TRUE(testing::processEventsUntil([&] { return parser.done(); }));
        }
        return recorder.events;
    }

    // The stream cut once at every byte, and fed one byte at a time, gives
    // what the whole stream gives.
    void expectSameAtEveryCut(const std::string& stream, const std::vector<std::string>& expected)
    {
        const std::string_view bytes(stream);
        ASSERT_EQ(parse(bytes), expected);
        for (std::size_t cut = 1; cut < bytes.size(); ++cut)
            ASSERT_EQ(parse({bytes.substr(0, cut), bytes.substr(cut)}), expected) << "cut at " << cut;
        std::vector<std::string_view> single;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            single.push_back(bytes.substr(i, 1));
        ASSERT_EQ(parse(single), expected);
        EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "a bundle file was left behind";
    }

    // The stream enciphered as a sender does, in blocks of ever other sizes.
    static std::string enciphered(const std::string& stream)
    {
        std::string out = QZwire::cipherHeader(*testing::peerCipher());
        std::size_t size = 1;
        for (std::size_t at = 0; at < stream.size(); at += size, size = size * 3 % 997 + 1)
            out += QZwire::outgoingPiece(testing::peerCipher().get(), std::string_view(stream).substr(at, size));
        return out;
    }

    std::vector<std::string> refusedWith(const std::string& text) { return {"refused " + text}; }

    testing::TestApplication app;
    testing::ScratchFolder scratch;
    logger log;
    QZencryptionRef nodeCipher;
    // The recorder gives a placer for the bundle.
    bool placing = false;
    // parseOnWorkers hands each piece over as an arrival the parser may keep.
    bool keepArrivals = false;
};

TEST_F(QZwireParserTest, PlainMessageInAnyCutting)
{
    expectSameAtEveryCut(plainStream(), plainEvents);
}

TEST_F(QZwireParserTest, EncipheredMessageInAnyCutting)
{
    nodeCipher = testing::networkCipher();
    std::vector<std::string> expected = plainEvents;
    expected.insert(expected.begin(), "header 53");
    expectSameAtEveryCut(enciphered(plainStream()), expected);
}

TEST_F(QZwireParserTest, BlocksOpenedOnWorkersReadAsInPlace)
{
    nodeCipher = testing::networkCipher();
    std::vector<std::string> expected = plainEvents;
    expected.insert(expected.begin(), "header 53");
    const std::string stream = enciphered(plainStream());
    const std::string_view bytes(stream);
    ASSERT_EQ(parseOnWorkers({bytes}), expected);
    for (std::size_t cut = 1; cut < bytes.size(); cut += 37)
        ASSERT_EQ(parseOnWorkers({bytes.substr(0, cut), bytes.substr(cut)}), expected) << "cut at " << cut;
    std::vector<std::string_view> single;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        single.push_back(bytes.substr(i, 1));
    ASSERT_EQ(parseOnWorkers(single), expected);

    // Bytes that are no block are refused in their turn, behind the blocks
    // before them, and not at all after the end line.
    using QZwire::textPair;
    const std::string sender =
        textPair("plat", "lnx") + textPair("vers", "2.1") + textPair("fromFlags", "s") + textPair("from", "ann");
    const std::string header = QZwire::cipherHeader(*testing::peerCipher());
    EXPECT_EQ(parseOnWorkers({header + QZwire::outgoingPiece(testing::peerCipher().get(), sender) + "x"}),
              (std::vector<std::string>{"header 53", "sender lnx|2.1|s|ann", "refused bad cryptformat"}));
    const std::string whole = QZwire::outgoingPiece(testing::peerCipher().get(), sender + ".\r\n");
    EXPECT_EQ(parseOnWorkers({header + whole + "x"}),
              (std::vector<std::string>{"header 53", "sender lnx|2.1|s|ann",
                                        "message plat=lnx vers=2.1 fromFlags=s from=ann"}));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "a bundle file was left behind";
}

// Read from the connection as a receiving connection reads it, each block's
// bytes straight into the block (a plain stream's into arrivals of their
// own): the connection holds at most arrival bytes at a time and moves at
// most perRead of them a call, and the parser is given more only once it is
// not busy. The parser never reads past what it
// was told waits, and answers what it read.
TEST_F(QZwireParserTest, BlocksReadStraightFromTheConnectionReadAsFed)
{
    nodeCipher = testing::networkCipher();
    std::vector<std::string> mixed = plainEvents;
    mixed.insert(mixed.begin(), "header 53");
    // A bundle in blocks of the size a sender writes, its key line first.
    std::string bundle(1000003, '\0');
    for (std::size_t i = 0; i < bundle.size(); ++i)
        bundle[i] = static_cast<char>(i * 7 % 251);
    using QZwire::textPair;
    const auto peer = testing::peerCipher();
    const std::string sender =
        textPair("plat", "lnx") + textPair("vers", "2.1") + textPair("fromFlags", "s") + textPair("from", "ann");
    const std::string header = QZwire::cipherHeader(*peer);
    const std::string tail = bundle + textPair("text", "shi") + std::string(QZwire::endLine);
    const std::size_t frameData = QZwire::frameDataLimit(peer->sealOverhead(), 128000);
    std::string large =
        header + QZwire::outgoingPiece(peer.get(), sender + QZwire::filePairHead("encs", bundle.size()));
    for (std::size_t at = 0; at < tail.size(); at += frameData)
        large += QZwire::outgoingPiece(peer.get(), std::string_view(tail).substr(at, frameData));
    const std::vector<std::string> largeEvents = {"header 53", "sender lnx|2.1|s|ann",
                                                  "message plat=lnx vers=2.1 fromFlags=s from=ann encs=[" + bundle
                                                      + "] text=hi"};
    const std::string whole = QZwire::outgoingPiece(peer.get(), sender + ".\r\n");

    struct Case {
        std::string stream;
        std::vector<std::string> events;
        std::vector<std::size_t> arrivals;
    };
    const std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    const std::vector<Case> cases = {
        // Blocks of ever other sizes, their prefixes and ends cut everywhere.
        {enciphered(plainStream()), mixed, {1, 2, 11, 12, 13, 997, 65536, unlimited}},
        {large, largeEvents, {13, 4099, 65536, 1u << 20}},
        // Plain, the bundle's arrivals go to the workers and their buffers
        // come back for the arrivals after them, of other lengths.
        {sender + QZwire::filePairHead("encs", bundle.size()) + tail,
         {largeEvents.begin() + 1, largeEvents.end()},
         {13, 4099, 65536, 1u << 20, unlimited}},
        // Bytes that are no block, behind a block and after the end line.
        {header + QZwire::outgoingPiece(peer.get(), sender) + "x",
         {"header 53", "sender lnx|2.1|s|ann", "refused bad cryptformat"},
         {1, 12, unlimited}},
        {header + whole + "after",
         {"header 53", "sender lnx|2.1|s|ann", "message plat=lnx vers=2.1 fromFlags=s from=ann"},
         {1, 12, unlimited}},
    };
    for (const Case& c : cases) {
        for (const std::size_t arrival : c.arrivals) {
            for (const std::size_t perRead : {unlimited, std::size_t{1000}}) {
                Recorder recorder(scratch.path());
                recorder.nodeCipher = nodeCipher;
                QZwireParser parser(recorder, "7 QZreceiveConn", QZwireParser::Opening::OnWorkers);
                recorder.blocksOpened = [&parser] { parser.feed({}); };
                std::size_t at = 0;
                while (at < c.stream.size() && !parser.done()) {
                    EXPECT_TRUE(testing::processEventsUntil([&] { return !parser.busy() || parser.done(); }));
                    const std::size_t end = c.stream.size() - at > arrival ? at + arrival : c.stream.size();
                    std::size_t moved = 0;
                    const std::size_t taken = parser.feedFrom(end - at, [&](std::span<char> into) {
                        EXPECT_LE(into.size(), end - at) << "read past what waits";
                        const std::size_t n = std::min({into.size(), perRead, end - at});
                        std::copy_n(c.stream.data() + at, n, into.data());
                        at += n;
                        moved += n;
                        return n;
                    });
                    ASSERT_EQ(taken, moved);
                }
                EXPECT_TRUE(testing::processEventsUntil([&] { return parser.done(); }));
                ASSERT_TRUE(recorder.events == c.events)
                    << "arrivals of " << arrival << " bytes, read " << perRead << " at a time: "
                    << (recorder.events.empty() ? std::string("nothing") : recorder.events.back().substr(0, 200));
            }
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "a bundle file was left behind";
}

// A bundle of many blocks, fed as a connection feeds it, its key line read
// before the rest arrives: the workers that open the blocks cut from then
// on write their bundle bytes into the file, each at its place, and a full
// disk on their side refuses the message as one on the event loop's does.
TEST_F(QZwireParserTest, WorkersWriteTheBundleAtItsPlaceAsTheyOpenItsBlocks)
{
    nodeCipher = testing::networkCipher();
    std::string bundle(1000003, '\0');
    for (std::size_t i = 0; i < bundle.size(); ++i)
        bundle[i] = static_cast<char>(i * 7 % 251);
    using QZwire::textPair;
    const std::string head = textPair("plat", "lnx") + textPair("vers", "2.1") + textPair("fromFlags", "s")
                             + textPair("from", "ann") + QZwire::filePairHead("encs", bundle.size());
    const std::string tail = bundle + textPair("text", "shi") + std::string(QZwire::endLine);
    std::string rest;
    for (std::size_t at = 0; at < tail.size(); at += 99991)
        rest += QZwire::outgoingPiece(testing::peerCipher().get(), std::string_view(tail).substr(at, 99991));
    const std::string first =
        QZwire::cipherHeader(*testing::peerCipher()) + QZwire::outgoingPiece(testing::peerCipher().get(), head);

    testing::SmallFileSystem small(scratch.path() / "small");
    const auto receive = [&](const std::filesystem::path& folder) {
        Recorder recorder(folder);
        recorder.nodeCipher = nodeCipher;
        recorder.placing = placing;
        QZwireParser parser(recorder, "7 QZreceiveConn", QZwireParser::Opening::OnWorkers);
        recorder.blocksOpened = [&parser] { parser.feed({}); };
        parser.feed(first);
        EXPECT_TRUE(testing::processEventsUntil([&] { return parser.bundle().arriving(); }));
        for (std::size_t at = 0; at < rest.size() && !parser.done(); at += 65536) {
            EXPECT_TRUE(testing::processEventsUntil([&] { return !parser.busy(); }));
            parser.feed(std::string_view(rest).substr(at, 65536));
        }
        EXPECT_TRUE(testing::processEventsUntil([&] { return parser.done(); }));
        return recorder.events;
    };
    const std::vector<std::string> expected = {"header 53", "sender lnx|2.1|s|ann",
                                               "message plat=lnx vers=2.1 fromFlags=s from=ann encs=[" + bundle
                                                   + "] text=hi"};
    EXPECT_TRUE(receive(scratch.path()) == expected) << "the message or its bundle arrived changed";
    placing = true;
    std::filesystem::create_directories(scratch.path() / "placing");
    EXPECT_TRUE(
        receive(scratch.path() / "placing")
        == (std::vector<std::string>{"header 53", "sender lnx|2.1|s|ann",
                                     "message plat=lnx vers=2.1 fromFlags=s from=ann text=hi placed=[" + bundle + "]"}))
        << "the bundle reached its placer changed";
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path() / "placing")) << "a bundle file was made for a placed bundle";
    placing = false;

    if (!small.mounted())
        GTEST_SKIP() << small.why();
    EXPECT_EQ(receive(scratch.path() / "small"),
              (std::vector<std::string>{"header 53", "sender lnx|2.1|s|ann",
                                        std::string("refused ") + QZwire::refusal::cannotStoreBundle}));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path() / "small")) << "a bundle file was left behind";
}

// The digest of the bundle's bytes, made as they arrive, is that of the
// bundle itself on every road: plain or enciphered, opened in place or on
// the workers (who digest the leaves whole in their blocks), into a file or
// to a placer, from arrivals the parser keeps or copies.
TEST_F(QZwireParserTest, TheBundlesDigestIsTheSameOnEveryRoad)
{
    std::string bundle(1000003, '\0');
    for (std::size_t i = 0; i < bundle.size(); ++i)
        bundle[i] = static_cast<char>(i * 7 % 251);
    BundleDigest whole;
    whole.add(bundle);
    // The pairs before the bundle come first, and the rest once its key line
    // was read, as from a connection: the workers then open the blocks of
    // the bundle and digest them.
    using QZwire::textPair;
    const std::string head = textPair("plat", "lnx") + textPair("vers", "2.1") + textPair("fromFlags", "s")
                             + textPair("from", "ann") + QZwire::filePairHead("encs", bundle.size());
    const std::string tail = bundle + textPair("text", "shi") + std::string(QZwire::endLine);
    std::string encipheredTail;
    for (std::size_t at = 0; at < tail.size(); at += 99991)
        encipheredTail += QZwire::outgoingPiece(testing::peerCipher().get(), std::string_view(tail).substr(at, 99991));
    const std::string encipheredHead =
        QZwire::cipherHeader(*testing::peerCipher()) + QZwire::outgoingPiece(testing::peerCipher().get(), head);

    for (const bool cipher : {false, true}) {
        for (const auto opening : {QZwireParser::Opening::InPlace, QZwireParser::Opening::OnWorkers}) {
            for (const auto& [place, kept] :
                 {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
                const std::string& rest = cipher ? encipheredTail : tail;
                Recorder recorder(scratch.path());
                recorder.nodeCipher = cipher ? testing::networkCipher() : nullptr;
                recorder.placing = place;
                QZwireParser parser(recorder, "7 QZreceiveConn", opening);
                recorder.blocksOpened = [&parser] { parser.feed({}); };
                parser.feed(cipher ? encipheredHead : head);
                EXPECT_TRUE(testing::processEventsUntil([&] { return parser.bundle().arriving(); }));
                for (std::size_t at = 0; at < rest.size() && !parser.done(); at += 65531) {
                    EXPECT_TRUE(testing::processEventsUntil([&] { return !parser.busy(); }));
                    if (kept)
                        parser.feedArrival(rest.substr(at, 65531));
                    else
                        parser.feed(std::string_view(rest).substr(at, 65531));
                }
                EXPECT_TRUE(testing::processEventsUntil([&] { return parser.done(); }));
                EXPECT_EQ(recorder.bundleDigest, whole.hex())
                    << (cipher ? "enciphered" : "plain") << ", "
                    << (opening == QZwireParser::Opening::OnWorkers ? "on workers" : "in place") << ", "
                    << (place ? "to a placer" : "into a file") << (kept ? ", arrivals kept" : "");
            }
        }
    }
}

// Where the client gives a placer, the bundle's bytes go to it on every
// road, in any cutting, and no file is made.
TEST_F(QZwireParserTest, APlacerTakesTheBundleInPlaceOfAFile)
{
    placing = true;
    const std::vector<std::string> expected = {
        "sender lnx|2.1|s|ann",
        "message plat=lnx vers=2.1 fromFlags=s from=ann type=msg id=42 note=a~.\r\n text=hi\r\nthere placed=["
            + bundleBytes() + "]",
    };
    expectSameAtEveryCut(plainStream(), expected);
    nodeCipher = testing::networkCipher();
    std::vector<std::string> enciphered = expected;
    enciphered.insert(enciphered.begin(), "header 53");
    // A plain connection has the workers place copies of its arrivals.
    nodeCipher = nullptr;
    const std::string plain = plainStream();
    for (std::size_t cut = 1; cut < plain.size(); cut += 37)
        ASSERT_EQ(parseOnWorkers({std::string_view(plain).substr(0, cut), std::string_view(plain).substr(cut)}),
                  expected)
            << "cut at " << cut;
    std::vector<std::string_view> single;
    for (std::size_t i = 0; i < plain.size(); ++i)
        single.push_back(std::string_view(plain).substr(i, 1));
    ASSERT_EQ(parseOnWorkers(single), expected);
    nodeCipher = testing::networkCipher();
    const std::string stream = QZwireParserTest::enciphered(plainStream());
    EXPECT_EQ(parse(stream), enciphered);
    for (std::size_t cut = 1; cut < stream.size(); cut += 37)
        ASSERT_EQ(parseOnWorkers({std::string_view(stream).substr(0, cut), std::string_view(stream).substr(cut)}),
                  enciphered)
            << "cut at " << cut;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// A placer that keeps bytes in memory (copies that wait for their turn) has
// them counted among the parser's, which its connection may not exceed.
TEST_F(QZwireParserTest, WhatThePlacerHoldsCountsAmongTheParsersBytes)
{
    placing = true;
    Recorder recorder(scratch.path());
    recorder.placing = true;
    QZwireParser parser(recorder, "7 QZreceiveConn");
    const std::string stream = plainStream();
    parser.feed(std::string_view(stream).substr(0, stream.find(bundleBytes()) + 1));
    ASSERT_TRUE(recorder.placer);
    const std::size_t own = parser.heldBytes();
    recorder.placer->held = 5u << 20;
    EXPECT_EQ(parser.heldBytes(), own + (5u << 20));
    recorder.placer->held = 0;
    EXPECT_EQ(parser.heldBytes(), own);
}

// On a plain connection the workers write the bundle's bytes to its placer
// from copies of the arrivals: the parser holds no more than a few of them,
// reads the pairs after the bundle only once the
// workers placed its every byte, and refuses the message when they could
// not.
TEST_F(QZwireParserTest, OnAPlainConnectionWorkersPlaceTheBundleAndTheRestIsReadOnceTheyAreDone)
{
    placing = true;
    std::string bundle(3000017, '\0');
    for (std::size_t i = 0; i < bundle.size(); ++i)
        bundle[i] = static_cast<char>(i * 7 % 251);
    using QZwire::textPair;
    const std::string stream = textPair("plat", "lnx") + textPair("vers", "2.1") + textPair("fromFlags", "s")
                               + textPair("from", "ann") + QZwire::filePairHead("encs", bundle.size()) + bundle
                               + textPair("text", "shi") + std::string(QZwire::endLine);
    const auto receive = [&](std::uint64_t failsFrom) {
        Recorder recorder(scratch.path());
        recorder.placing = true;
        recorder.placingFailsFrom = failsFrom;
        QZwireParser parser(recorder, "7 QZreceiveConn", QZwireParser::Opening::OnWorkers);
        recorder.blocksOpened = [&parser] { parser.feed({}); };
        std::size_t mostHeld = 0;
        for (std::size_t at = 0; at < stream.size() && !parser.done(); at += 65536) {
            EXPECT_TRUE(testing::processEventsUntil([&] { return !parser.busy(); }));
            parser.feed(std::string_view(stream).substr(at, 65536));
            mostHeld = std::max(mostHeld, parser.heldBytes());
        }
        EXPECT_TRUE(testing::processEventsUntil([&] { return parser.done(); }));
        EXPECT_LT(mostHeld, std::size_t{6} << 20);
        return recorder.events;
    };
    EXPECT_TRUE(
        receive(std::numeric_limits<std::uint64_t>::max())
        == (std::vector<std::string>{"sender lnx|2.1|s|ann",
                                     "message plat=lnx vers=2.1 fromFlags=s from=ann text=hi placed=[" + bundle + "]"}))
        << "the bundle reached its placer changed, or the message ended before it was placed";
    EXPECT_EQ(receive(bundle.size() / 2),
              (std::vector<std::string>{"sender lnx|2.1|s|ann",
                                        std::string("refused ") + QZwire::refusal::cannotStoreBundle}));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "a bundle file was made for a placed bundle";
}

// On a plain connection an arrival of bundle bytes alone goes to the workers
// as it is, and a part of one as a copy: the bundle reaches its file, or its
// placer, byte for byte however the arrivals cut it, and what follows it in
// the arrival that ends it is read as before.
TEST_F(QZwireParserTest, ArrivalsThePlainParserKeepsCarryTheBundleUnchangedInAnyCutting)
{
    const std::string stream = plainStream();
    const std::string_view bytes(stream);
    for (const bool toPlacer : {false, true}) {
        placing = toPlacer;
        keepArrivals = false;
        const std::vector<std::string> expected = parseOnWorkers({bytes});
        if (!toPlacer)
            ASSERT_EQ(expected, plainEvents);
        else
            ASSERT_NE(expected.back().find("placed=[" + bundleBytes() + "]"), std::string::npos) << expected.back();
        keepArrivals = true;
        const char* road = toPlacer ? "to a placer" : "into a file";
        ASSERT_EQ(parseOnWorkers({bytes}), expected) << road;
        for (std::size_t cut = 1; cut < bytes.size(); cut += 7)
            ASSERT_EQ(parseOnWorkers({bytes.substr(0, cut), bytes.substr(cut)}), expected)
                << road << ", cut at " << cut;
        for (const std::size_t size : {std::size_t{1}, std::size_t{13}, std::size_t{4096}}) {
            std::vector<std::string_view> pieces;
            for (std::size_t at = 0; at < bytes.size(); at += size)
                pieces.push_back(bytes.substr(at, size));
            ASSERT_EQ(parseOnWorkers(pieces), expected) << road << ", arrivals of " << size << " bytes";
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(QZwireParserTest, PlainMessageToANodeWithACipherIsRead)
{
    nodeCipher = testing::networkCipher();
    EXPECT_EQ(parse(plainStream()), plainEvents);
}

TEST_F(QZwireParserTest, CipherHeaderThatCannotBeServedIsRefused)
{
    const std::string header = QZwire::cipherHeader(*testing::otherPasswordCipher());
    nodeCipher = testing::networkCipher();
    EXPECT_EQ(parse(header + "5.abcde"),
              (std::vector<std::string>{"header 53", "refused unable to decrypt test string"}));

    nodeCipher = nullptr;
    EXPECT_EQ(parse(header), (std::vector<std::string>{"header 53", "refused unknown encryption type"}));

    // An owner that gives no reason.
    Recorder silent(scratch.path());
    silent.noCipherReason.clear();
    QZwireParser parser(silent, "7 QZreceiveConn");
    parser.feed(header);
    EXPECT_EQ(silent.events, (std::vector<std::string>{"header 53", "refused unknown error while creating decrypter"}));
    EXPECT_TRUE(parser.done());
}

TEST_F(QZwireParserTest, CipherHeaderThatNeverMatchesIsRefusedAtOnce)
{
    EXPECT_EQ(parse("~"), std::vector<std::string>{});
    EXPECT_EQ(parse("~std~5x"), refusedWith("malformed encryption header"));
    EXPECT_EQ(parse("~" + std::string(300, 'a')), refusedWith("malformed encryption header"));
    // Cut anywhere, the long one is refused once, as soon as it passes the cap.
    const std::string longType = "~" + std::string(300, 'a');
    EXPECT_EQ(parse({std::string_view(longType).substr(0, 100), std::string_view(longType).substr(100)}),
              refusedWith("malformed encryption header"));
}

TEST_F(QZwireParserTest, EncipheredDataThatIsNoBlockIsRefused)
{
    nodeCipher = testing::networkCipher();
    const std::string header = QZwire::cipherHeader(*testing::peerCipher());
    const std::string good = QZwire::outgoingPiece(testing::peerCipher().get(), "plat\r\n");
    std::string tampered = good;
    tampered.back() = static_cast<char>(tampered.back() ^ 0x40);
    struct Case {
        std::string afterHeader;
        bool refused;
    };
    const Case cases[] = {
        {".5", true},
        {"x", true},
        {"12a", true},
        {"12345678901", true},
        {"1234567890", false},
        {"0.", true},
        {"99999999.", true},
        {tampered, true},
        {good + "7", false},
        {good + "a", true},
        // A block cut by another password's cipher does not open either.
        {QZwire::outgoingPiece(testing::otherPasswordCipher().get(), "plat\r\n"), true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected{"header 53"};
        if (c.refused)
            expected.push_back("refused bad cryptformat");
        EXPECT_EQ(parse(header + c.afterHeader), expected) << c.afterHeader;
    }
}

TEST_F(QZwireParserTest, SenderIsKnownAfterTheFourthPair)
{
    using QZwire::textPair;
    const std::string head = textPair("plat", "") + textPair("vers", "2.1") + textPair("fromFlags", "") + "from\r\nbo";
    EXPECT_EQ(parse(head), std::vector<std::string>{});
    EXPECT_EQ(parse(head + "b\r\n"), std::vector<std::string>{"sender |2.1||bob"});
    // The first four values count by position, whatever their keys.
    EXPECT_EQ(parse(textPair("a", "1") + textPair("b", "2") + "c.1\r\nx" + textPair("d", "4")),
              std::vector<std::string>{"sender 1|2|x|4"});
}

TEST_F(QZwireParserTest, FilePairsOfAnyLengthUpToTheirCaps)
{
    using QZwire::textPair;
    // A length of 0, written as "0" or as nothing, carries no bytes.
    EXPECT_EQ(parse("encs.\r\nnote.0\r\n" + textPair("type", "msg") + ".\r\n"),
              std::vector<std::string>{"message encs=[] type=msg"});
    // The bundle as a text pair: its escaped value is the file's content.
    EXPECT_EQ(parse("encs\r\na\\nb\\\\c\r\n.\r\n"), std::vector<std::string>{"message encs=[a\r\nb\\c]"});

    EXPECT_EQ(parse("encs.-5\r\n"), refusedWith("bad file length"));
    EXPECT_EQ(parse("encs.12x\r\n"), refusedWith("bad file length"));
    EXPECT_EQ(parse("encs.9223372036854775808\r\n"), refusedWith("bad file length"));
    EXPECT_EQ(parse("note." + std::to_string(QZwire::maxFilePairLength + 1) + "\r\n"),
              refusedWith("file pair too long"));
    // The bundle has no cap but the disk.
    EXPECT_EQ(parse("encs.9223372036854775807\r\nabc"), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(QZwireParserTest, NoPairNamesABundleOtherThanTheOneReceived)
{
    using QZwire::textPair;
    // A bundle path among the pairs would point at another message's files.
    EXPECT_EQ(parse(textPair("encsMac", "/x/4711") + QZwire::filePairHead("ENCSMAC", 4) + "4711"
                    + textPair("type", "msg") + ".\r\n"),
              std::vector<std::string>{"message type=msg"});
}

TEST_F(QZwireParserTest, LinesHaveACap)
{
    const std::string longest(QZwire::maxLineLength, 'k');
    // The value is no typed value, so the message keeps nothing of the pair.
    EXPECT_EQ(parse(longest + "\r\n" + "v\r\n.\r\n"), std::vector<std::string>{"message"});
    EXPECT_EQ(parse(longest + "k"), std::vector<std::string>{});
    EXPECT_EQ(parse(longest + "kk"), refusedWith("line too long"));
    EXPECT_EQ(parse({longest, "k\r\n"}), refusedWith("line too long"));
}

TEST_F(QZwireParserTest, ACatalogLineIsReadAsItArrivesInAnyCutting)
{
    using QZwire::textPair;
    // Pieces without "." are no pairs; a later pair of a key takes the
    // place and the spelling of the first; a lone CR is a byte of a value.
    const std::string catalog = "count.2:name0.YQ==:x:NAME0.Yg==:size0.:note0.a\rb:::icon0.";
    const std::string stream = textPair("type", "msg") + textPair("encsCat", catalog) + textPair("id", "s7") + ".\r\n";
    const std::string arrived = "message type=msg encsCat={count.2:name0.Yg==:size0.:note0.a\rb:icon0.} id=7";
    expectSameAtEveryCut(stream, {arrived});
    nodeCipher = testing::networkCipher();
    EXPECT_EQ(parse(enciphered(stream)).back(), arrived);
}

TEST_F(QZwireParserTest, AHostileCatalogLineCostsNoMoreThanItsBudget)
{
    // The line arrives in pieces as a connection hands them over; what the
    // parser holds never goes past the catalog's budget and a piece.
    const auto feedCatalog = [&](const std::function<bool(std::string&)>& nextPiece, std::size_t& mostHeld) {
        Recorder recorder(scratch.path());
        QZwireParser parser(recorder, "7 QZreceiveConn");
        parser.feed(QZwire::textPair("type", "msg") + "encsCat\r\n");
        std::string piece;
        mostHeld = 0;
        while (!parser.done() && nextPiece(piece)) {
            parser.feed(piece);
            mostHeld = std::max(mostHeld, parser.heldBytes());
        }
        parser.feed("\r\n.\r\n");
        return recorder.events;
    };
    constexpr std::size_t pieceSize = 1u << 20;
    const std::size_t budget = attachmentsCatalog::maxHeldFromPeer + 2 * pieceSize;
    std::size_t held = 0;

    // The most entries, each as short as can be, arrive; one more, and the
    // catalog is left out of the message.
    for (const std::size_t entries :
         {attachmentsCatalog::maxEntriesFromPeer, attachmentsCatalog::maxEntriesFromPeer + 1}) {
        std::size_t next = 0;
        const auto events = feedCatalog(
            [&](std::string& piece) {
                piece.clear();
                for (; next < entries && piece.size() < pieceSize; ++next)
                    piece += (next > 0 ? ":" : "") + std::to_string(next) + ".";
                return !piece.empty();
            },
            held);
        EXPECT_LE(held, budget) << entries;
        ASSERT_EQ(events.size(), 1u);
        if (entries == attachmentsCatalog::maxEntriesFromPeer)
            EXPECT_EQ(
                events[0].size(), std::string("message type=msg encsCat={}").size() + entries * 2 - 1 + [&] {
                    std::size_t digits = 0;
                    for (std::size_t i = 0; i < entries; ++i)
                        digits += std::to_string(i).size();
                    return digits;
                }());
        else
            EXPECT_EQ(events[0], "message type=msg");
    }

    // The longest text, of pairs that the catalog keeps, arrives; a byte
    // more, and the stream is refused.
    for (const std::size_t length : {attachmentsCatalog::maxTextFromPeer, attachmentsCatalog::maxTextFromPeer + 1}) {
        std::size_t sent = 0;
        std::size_t pair = 0;
        const auto events = feedCatalog(
            [&](std::string& piece) {
                piece.clear();
                while (sent < length && piece.size() < pieceSize) {
                    std::string next = pair > 0 ? ":" : "";
                    next += std::to_string(pair++) + "." + std::string(3000, 'v');
                    next.resize(std::min(next.size(), length - sent));
                    sent += next.size();
                    piece += next;
                }
                return !piece.empty();
            },
            held);
        EXPECT_LE(held, budget) << length;
        ASSERT_EQ(events.size(), 1u);
        if (length == attachmentsCatalog::maxTextFromPeer)
            EXPECT_TRUE(events[0].starts_with("message type=msg encsCat={0.vvv")) << events[0].substr(0, 40);
        else
            EXPECT_EQ(events[0], "refused line too long");
    }

    // One pair longer than any a sender writes: the catalog is left out,
    // and the pair is never held whole.
    std::size_t sent = 0;
    const auto events = feedCatalog(
        [&](std::string& piece) {
            piece = sent == 0 ? "name0." : "";
            piece.resize(pieceSize, 'n');
            sent += piece.size();
            return sent <= 3 * attachmentsCatalog::maxPairFromPeer;
        },
        held);
    EXPECT_LE(held, 2 * attachmentsCatalog::maxPairFromPeer + 2 * pieceSize);
    EXPECT_EQ(events, std::vector<std::string>{"message type=msg"});
}

TEST_F(QZwireParserTest, ABundleNotHandedOverIsDeleted)
{
    const std::string head = "encs.100\r\n" + std::string(40, 'b');
    {
        // The connection goes in the middle of the bundle.
        Recorder recorder(scratch.path());
        {
            QZwireParser parser(recorder, "7 QZreceiveConn");
            parser.feed(head);
            EXPECT_EQ(recorder.lastBundle.length(), 40u);
        }
        EXPECT_FALSE(recorder.lastBundle.exists());
    }
    // A second bundle in one message is refused, and the first goes too.
    EXPECT_EQ(parse("encs.1\r\nxencs.1\r\ny"), refusedWith("more than one attachment bundle"));
    // A refusal after the bundle.
    EXPECT_EQ(parse("encs.1\r\nx" + std::string(QZwire::maxLineLength + 2, 'k')), refusedWith("line too long"));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(QZwireParserTest, NowhereToPutTheBundleIsARefusal)
{
    Recorder noFolder{std::filesystem::path()};
    QZwireParser parser(noFolder, "7 QZreceiveConn");
    parser.feed("encs.3\r\nabc.\r\n");
    EXPECT_EQ(noFolder.events, refusedWith("cannot store the attachments"));

    Recorder missingFolder(scratch / "gone");
    QZwireParser second(missingFolder, "7 QZreceiveConn");
    second.feed("encs.3\r\nabc.\r\n");
    EXPECT_EQ(missingFolder.events, refusedWith("cannot store the attachments"));

    // Something arrived at the bundle's name after it was chosen: a bundle
    // is only ever a new file, never written through a link or over a file.
    writeFileAtomically(scratch / "outside", "keep");
    for (const bool link : {true, false}) {
        std::filesystem::create_directories(scratch / "taken");
        if (link)
            std::filesystem::create_symlink(scratch / "outside", scratch / "taken" / "1");
        else
            writeFileAtomically(scratch / "taken" / "1", "keep too");
        Recorder taken(scratch / "taken");
        QZwireParser third(taken, "7 QZreceiveConn");
        third.feed("encs.3\r\nabc.\r\n");
        EXPECT_EQ(taken.events, refusedWith("cannot store the attachments"));
        EXPECT_EQ(readWholeFile(scratch / "outside"), "keep");
        EXPECT_EQ(std::filesystem::is_symlink(scratch / "taken" / "1"), link);
        if (!link) {
            EXPECT_EQ(readWholeFile(scratch / "taken" / "1"), "keep too");
        }
        std::filesystem::remove_all(scratch / "taken");
    }
}

TEST_F(QZwireParserTest, NothingIsReadAfterTheEnd)
{
    Recorder recorder(scratch.path());
    QZwireParser parser(recorder, "7 QZreceiveConn");
    parser.feed("type\r\nmsg\r\n.\r\nfrom\r\n");
    parser.feed("x\r\n.\r\n");
    EXPECT_TRUE(parser.done());
    EXPECT_EQ(recorder.events, std::vector<std::string>{"message type=msg"});

    parser.feed(QZwire::cipherHeader(*testing::peerCipher()));
    EXPECT_EQ(recorder.events.size(), 1u);
}

} // namespace
} // namespace velloq
