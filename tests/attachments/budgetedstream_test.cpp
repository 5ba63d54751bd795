// A compressed bundle whose length was announced before it was deflated:
// the gzip member is exactly that long, and both zlib and the receiver's
// own expander read back the same bytes, whatever the bytes and however
// much padding the length leaves; a stream that cannot fit stops before it
// passes the length.
#include "attachments/expandingplacer.h"
#include "bundle/gzipchunks.h"
#include "messages/qzmessage.h"
#include "support/logtext.h"
#include "support/noisebytes.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

namespace velloq {
namespace {

using testing::logText;
using testing::noiseBytes;

constexpr std::size_t chunk = 512 * 1024;

std::string gunzip(const std::string& gz)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    std::string out;
    std::string block(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(block.data());
        z.avail_out = static_cast<uInt>(block.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(block, 0, block.size() - z.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the gzip member";
    inflateEnd(&z);
    return out;
}

// The items' bytes as a receiver's placer gets them.
class recordingPlacer : public QZbundlePlacer {
public:
    explicit recordingPlacer(std::size_t length)
        : bytes_(std::make_shared<std::string>(length, '\0'))
    {
    }
    Write prepare(std::uint64_t /*length*/) override
    {
        return [bytes = bytes_](std::uint64_t offset, std::string_view piece) {
            bytes->replace(offset, piece.size(), piece);
            return std::string();
        };
    }
    std::string written(std::uint64_t /*end*/) override { return {}; }
    std::string finish(QZmessage& /*message*/) override { return {}; }
    const std::string& bytes() const { return *bytes_; }

private:
    std::shared_ptr<std::string> bytes_;
};

// What the receiver's expander makes of the member, handed to it in pieces
// of an odd length, the last ones before the earlier, as workers write them.
std::string expandAsReceived(const std::string& gz, std::size_t expanded)
{
    const auto recorder = std::make_shared<recordingPlacer>(expanded);
    const QZbundlePlacerRef placer = attachmentsStuff::makeExpandingPlacer(recorder, expanded);
    const QZbundlePlacer::Write write = placer->prepare(gz.size());
    constexpr std::size_t piece = 4099;
    const std::size_t half = gz.size() / piece / 2 * piece;
    for (std::size_t at = half; at < gz.size(); at += piece)
        EXPECT_EQ(write(at, std::string_view(gz).substr(at, piece)), "") << at;
    for (std::size_t at = 0; at < half; at += piece)
        EXPECT_EQ(write(at, std::string_view(gz).substr(at, piece)), "") << at;
    QZmessage message;
    EXPECT_EQ(placer->finish(message), "");
    return recorder->bytes();
}

// What each level keeps of the bytes deflated whole: the figures a sample
// of them gives.
DeflatedShares sharesOf(const std::string& bytes)
{
    const auto share = [&](int level) {
        return static_cast<double>(deflatedLength(bytes, level)) / static_cast<double>(bytes.size());
    };
    DeflatedShares shares{share(fastestLevel), share(thoroughLevel)};
    shares.middle = share(middleLevel);
    return shares;
}

// A pace whose budget is what level keeps of bytes, times scale, and the framing.
DeflatePace budgetFor(const std::string& bytes, int level, double scale)
{
    DeflatePace pace{sharesOf(bytes), 0, 2};
    const auto expanded = static_cast<std::uint64_t>(bytes.size());
    pace.budget = {static_cast<std::uint64_t>(keptShare(pace.shares, level) * scale * static_cast<double>(expanded))
                       + gzipChunks::framingBytes(expanded),
                   expanded, level};
    return pace;
}

std::string deflated(const std::string& bytes, const DeflatePace& pace)
{
    std::string gz;
    gzipChunks chunks([&](const char* out, std::size_t count) { gz.append(out, count); }, pace);
    // In uneven parts, as files of several lengths come.
    for (std::size_t at = 0; at < bytes.size(); at += 300007)
        chunks.write(std::string_view(bytes).substr(at, 300007));
    chunks.finish();
    return gz;
}

// Bytes, and the level and scale of the length announced for them.
struct BudgetCase {
    const char* what;
    std::string bytes;
    int level;
    double scale;
};

TEST(BudgetedStream, KeepsItsAnnouncedLengthExactlyAndReadsBackWholeWithZlibAndTheExpander)
{
    const std::string text = logText(6 * chunk + 1000);
    const std::string mixed = logText(2 * chunk) + noiseBytes(2 * chunk + 77) + logText(chunk);
    const BudgetCase cases[] = {
        {"text, at what the thorough level keeps and the margin", text, thoroughLevel, 1.03},
        {"text, with room to spare: much padding", text, fastestLevel, 1.5},
        {"text where a sample saw bytes that keep far more: padding of many times the rest", text, fastestLevel, 20.0},
        {"text, below what the fastest level keeps: met by deflating harder", text, thoroughLevel, 1.1},
        {"random bytes, stored", noiseBytes(3 * chunk), storedLevel, 1.001},
        {"text, random and text", mixed, middleLevel, 1.03},
        {"a final chunk of one byte", logText(4 * chunk + 1), thoroughLevel, 1.03},
        {"one byte alone", "x", storedLevel, 20.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DeflatePace pace = budgetFor(c.bytes, c.level, c.scale);
        const std::string gz = deflated(c.bytes, pace);
        EXPECT_EQ(gz.size(), pace.budget.length);
        EXPECT_EQ(gunzip(gz), c.bytes);
        EXPECT_EQ(expandAsReceived(gz, c.bytes.size()), c.bytes);
    }
    // The budget below what the fastest level keeps was no slack of the test's.
    EXPECT_LT(budgetFor(text, thoroughLevel, 1.1).budget.length, deflatedLength(text, fastestLevel));
}

// Several chunks are chosen before the first comes back, the more so on a
// busy machine, and what a chunk keeps is only reckoned from its start and
// from the chunks before it: text whose faster levels take nearly all of a
// length reckoned at a harder one still keeps that length exactly, however
// the chunks come back.
TEST(BudgetedStream, KeepsItsLengthWhenTheFastestLevelTakesNearlyAllOfIt)
{
    const BudgetCase cases[] = {
        {"log text at the middle level and the margin", logText(24 * chunk + 5000), middleLevel, 1.03},
        {"log text at the thorough level and a wider margin", logText(24 * chunk + 5000), thoroughLevel, 1.12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DeflatePace pace = budgetFor(c.bytes, c.level, c.scale);
        for (int round = 0; round < 2; ++round) {
            std::string gz;
            try {
                gz = deflated(c.bytes, pace);
            } catch (const deflateBudgetExceeded& e) {
                ADD_FAILURE() << "round " << round << ": " << e.what();
                continue;
            }
            EXPECT_EQ(gz.size(), pace.budget.length) << round;
            EXPECT_EQ(gunzip(gz), c.bytes) << round;
        }
    }
}

// Random bytes always go stored, so the stream before its padding is the
// same for every length: each length from the least that holds it up leaves
// a padding of its own size, the awkward small ones among them.
TEST(BudgetedStream, EveryPaddingFromTheLeastUpReadsBack)
{
    const std::string bytes = noiseBytes(100000);
    DeflatePace pace{sharesOf(bytes), 0, 2};
    pace.budget = {bytes.size() + gzipChunks::framingBytes(bytes.size()) + 40, bytes.size(), storedLevel};
    std::size_t fitted = 0;
    for (; pace.budget.length > 0; --pace.budget.length) {
        std::string gz;
        try {
            gz = deflated(bytes, pace);
        } catch (const deflateBudgetExceeded&) {
            break;
        }
        ++fitted;
        EXPECT_EQ(gz.size(), pace.budget.length);
        EXPECT_EQ(gunzip(gz), bytes) << pace.budget.length;
        EXPECT_EQ(expandAsReceived(gz, bytes.size()), bytes) << pace.budget.length;
    }
    // The paddings of 2 to 12 bytes at least: every tail and a stored block or two.
    EXPECT_GT(fitted, 10u);
}

TEST(BudgetedStream, AStreamThatCannotFitStopsBeforeItPassesItsLength)
{
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text announced at a third of what the thorough level keeps", logText(4 * chunk)},
        {"random bytes where a sample saw text", noiseBytes(2 * chunk)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeflatePace pace = budgetFor(logText(c.bytes.size()), thoroughLevel, 0.33);
        std::size_t given = 0;
        gzipChunks chunks([&](const char*, std::size_t count) { given += count; }, pace);
        EXPECT_THROW(
            {
                chunks.write(c.bytes);
                chunks.finish();
            },
            deflateBudgetExceeded);
        EXPECT_LE(given, pace.budget.length);
    }
}

} // namespace
} // namespace velloq
