// The MacBinary plug-in's class, bound from the plug-in's own description as
// the program binds the loaded library: encoding a file with its forks and
// metadata, decoding it back, and the header checks.
#include "attachments/macbinarystream.h"
#include "platform/pluginapi.h"
#include "support/filebytes.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <fstream>
#include <iterator>

// Declared here with C linkage, so that the test links to the plug-in's entry by its plain name
// and calls it directly instead of loading a library.
extern "C" const VelloqPluginDescription* VelloqPluginEntry(std::int32_t programInterfaceVersion);

namespace velloq {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::writeFile;

void setAttribute(const fs::path& path, const char* name, const std::string& value)
{
    // A failed assertion leaves only this helper, and the calling test runs on. The scratch folder
    // must be on a file system that takes user attributes.
    ASSERT_EQ(::setxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name;
}

std::string attribute(const fs::path& path, const char* name)
{
    char buffer[70000];
    const ssize_t n = ::getxattr(path.c_str(), name, buffer, sizeof buffer);
    return n < 0 ? std::string("<none>") : std::string(buffer, static_cast<std::size_t>(n));
}

// Works bit by bit from the highest, starting at zero, independently of the plug-in's own sum. The
// single byte 0x01 gives 0x0100, seven plain shifts make that 0x8000, and the eighth drops the top
// bit and leaves 0x1021.
std::uint16_t crc16(const std::string& bytes)
{
    std::uint16_t crc = 0;
    // Unsigned, since a plain char of 0x80 or more could be negative and would spread its sign
    // into the shift.
    for (unsigned char byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>(crc << 1 ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

// Binds the plug-in's class before each test and unbinds it after, as the streams can be made only
// in between. The helpers drive a whole encode or decode and return what it gave, so that tests
// compare bytes and error numbers.
class MacBinaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // A fatal failure here makes GoogleTest skip the test body, so no stream is made from an
        // unbound class.
        ASSERT_TRUE(macBinaryPlugin::bind(VelloqPluginEntry(VELLOQ_PLUGIN_INTERFACE_VERSION), error)) << error;
    }
    void TearDown() override { macBinaryPlugin::unbind(); }

    // The whole stream of an encoder, in the pieces it hands out.
    std::vector<std::string> encodeAll(const fs::path& file, std::int32_t count = 2048)
    {
        auto stream = MacBinaryStream::encoder(FolderItem(file));
        std::vector<std::string> pieces;
        // The bound on the pieces ends the loop even if an encoder never reports its end.
        while (!stream->endOfStream() && pieces.size() < 100000)
            pieces.push_back(stream->Encode(count));
        EXPECT_EQ(stream->LastError(), 0);
        stream->Close();
        return pieces;
    }

    static std::string join(const std::vector<std::string>& pieces)
    {
        std::string all;
        for (const auto& piece : pieces)
            all += piece;
        return all;
    }

    // Decodes a stream into destination in pieces of the given size.
    std::int32_t decodeAll(const std::string& stream, const fs::path& destination, std::size_t piece = 2048)
    {
        // The decoder is made from the 128 header bytes alone. The rest goes through Decode, which
        // is why the loop below starts at 128.
        auto decoder = MacBinaryStream::decoder(stream.substr(0, 128));
        if (decoder->LastError() != 0)
            return decoder->LastError();
        decoder->SetDecodeDesitination(FolderItem(destination));
        if (decoder->LastError() != 0)
            return decoder->LastError();
        // The last piece may be shorter, as substr stops at the end. The first error ends the
        // loop.
        for (std::size_t at = 128; at < stream.size() && decoder->LastError() == 0; at += piece)
            decoder->Decode(std::string_view(stream).substr(at, piece));
        // Closed before the error is read, so that a failure while finishing the file is returned
        // too.
        decoder->Close();
        return decoder->LastError();
    }

    // A header that passes every check: signature, name, no forks.
    static std::string plainHeader()
    {
        // Byte 1 is the length of the name that starts at byte 2. The bytes left at zero include
        // the lengths of both forks and of the comment, so a test sets only those it is about.
        std::string h(128, '\0');
        h[1] = 4;
        h.replace(2, 4, "file");
        h.replace(102, 4, "mBIN");
        return h;
    }

    testing::ScratchFolder scratch;
};

TEST_F(MacBinaryTest, FileWithForksFinderInformationDatesAndCommentSurvivesEncodeAndDecode)
{
    const fs::path source = scratch / "Report draft.txt";
    std::string data(5000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    writeFile(source, data);
    setAttribute(source, "user.mac.type", "TEXT");
    setAttribute(source, "user.mac.creator", "ttxt");
    setAttribute(source, "user.mac.finderflags", std::string("\x21\x04", 2));
    // The length is given because the value starts with a zero byte, at which a plain C string
    // would end.
    setAttribute(source, "user.mac.finderlocation", std::string("\x00\x10\x00\x20\x00\x03", 6));
    setAttribute(source, "user.mac.comment", "a comment of the Finder");
    setAttribute(source, "user.mac.resourcefork", std::string(300, 'r'));
    // Set after the file is written, since writing would move the modification time to the
    // present. UTIME_OMIT leaves the access time alone.
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    auto encoder = MacBinaryStream::encoder(FolderItem(source));
    // The header, then each part rounded up to blocks of 128: 5000 bytes take 40 blocks, 300 take
    // 3, and the comment's 23 take one.
    EXPECT_EQ(encoder->Length(), 128 + 5120 + 384 + 128);
    EXPECT_EQ(encoder->OriginalFileName(), "Report draft.txt");
    EXPECT_EQ(encoder->OriginalDFLength(), 5000);
    EXPECT_EQ(encoder->OriginalRFLength(), 300);
    encoder.reset();

    const std::string stream = join(encodeAll(source));
    ASSERT_EQ(stream.size(), 128u + 5120 + 384 + 128);
    EXPECT_EQ(stream.substr(102, 4), "mBIN");
    EXPECT_EQ(static_cast<unsigned char>(stream[122]), 130);
    EXPECT_EQ(static_cast<unsigned char>(stream[123]), 129);
    // The sum covers bytes 0 to 123 and is stored right after them, high byte first.
    EXPECT_EQ((static_cast<unsigned char>(stream[124]) << 8 | static_cast<unsigned char>(stream[125])),
              crc16(stream.substr(0, 124)));
    // Padding is zeros.
    EXPECT_EQ(stream.substr(128 + 5000, 120), std::string(120, '\0'));
    EXPECT_EQ(stream.substr(128 + 5120 + 300, 84), std::string(84, '\0'));

    const fs::path destination = scratch / "decoded";
    // One byte at a time, pieces of 700 that straddle the blocks and the borders between the
    // parts, and everything after the header in one call. The decoder has to carry its place in
    // the stream from call to call.
    for (std::size_t piece : {std::size_t{1}, std::size_t{700}, stream.size()}) {
        // Removed each round, so that bytes or attributes of the round before cannot satisfy the
        // checks.
        fs::remove(destination);
        ASSERT_EQ(decodeAll(stream, destination, piece), 0) << piece;
        EXPECT_EQ(fileBytes(destination), data);
        EXPECT_EQ(attribute(destination, "user.mac.type"), "TEXT");
        EXPECT_EQ(attribute(destination, "user.mac.creator"), "ttxt");
        EXPECT_EQ(attribute(destination, "user.mac.finderflags"), std::string("\x21\x04", 2));
        EXPECT_EQ(attribute(destination, "user.mac.finderlocation"), std::string("\x00\x10\x00\x20\x00\x03", 6));
        EXPECT_EQ(attribute(destination, "user.mac.comment"), "a comment of the Finder");
        EXPECT_EQ(attribute(destination, "user.mac.resourcefork"), std::string(300, 'r'));
        struct stat st {};
        ASSERT_EQ(::stat(destination.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1700000000);
        // No execute bits, whatever the stream says.
        EXPECT_EQ(st.st_mode & 0111, 0u);
    }
}

TEST_F(MacBinaryTest, PiecesArePaddedToBlocksOf128Bytes)
{
    const fs::path file = scratch / "f";
    writeFile(file, std::string(5000, 'x'));
    std::vector<std::size_t> sizes;
    for (const auto& piece : encodeAll(file))
        sizes.push_back(piece.size());
    // The header comes as a piece of its own although 2048 bytes were asked for. The 5000 bytes of
    // data are padded to 5120, which leaves 1024 for the last piece.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{128, 2048, 2048, 1024}));

    writeFile(file, std::string(256, 'x'));
    sizes.clear();
    for (const auto& piece : encodeAll(file, 1))
        sizes.push_back(piece.size());
    EXPECT_EQ(sizes.front(), 128u);
    // Even when asked for one byte the encoder gives the header whole, then the 256 data bytes
    // singly.
    EXPECT_EQ(sizes.size(), 1u + 256);

    writeFile(file, "");
    EXPECT_EQ(join(encodeAll(file)).size(), 128u);

    // A comment of 129 bytes takes a block of 256.
    writeFile(file, "");
    setAttribute(file, "user.mac.comment", std::string(129, 'c'));
    const std::string stream = join(encodeAll(file));
    EXPECT_EQ(stream.size(), 128u + 256);
}

TEST_F(MacBinaryTest, LongNamesAreCutToWhatTheFormatCarries)
{
    const fs::path file = scratch / "a name that is much longer than the format allows.txt";
    writeFile(file, "x");
    const std::string stream = join(encodeAll(file));
    EXPECT_EQ(static_cast<unsigned char>(stream[1]), 31);
    EXPECT_EQ(stream.substr(2, 31), "a name that is much longer than");
    // The name field runs from byte 2 to byte 64. After 31 bytes of name the other 32 must be
    // zeros.
    EXPECT_EQ(stream.substr(33, 32), std::string(32, '\0'));

    // A name field read back never goes past its 63 bytes.
    std::string h = plainHeader();
    h[102] = 'x';
    // The length byte claims 200 bytes, which would run past the field and the header's end at
    // 128.
    h[1] = static_cast<char>(200);
    auto decoder = MacBinaryStream::decoder(h);
    EXPECT_LE(decoder->OriginalFileName().size(), 63u);
}

TEST_F(MacBinaryTest, HeadersAreAcceptedOrRefusedByTheirChecks)
{
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        std::int32_t expected;
    };
    // Sums the first 124 bytes, so it has to come after the other changes to them.
    const auto withCrc = [](std::string& h) {
        const std::uint16_t crc = crc16(h.substr(0, 124));
        h[124] = static_cast<char>(crc >> 8);
        h[125] = static_cast<char>(crc);
    };
    // Each case changes a valid header. With the signature gone, the CRC decides only where byte
    // 82 is not zero, and byte 0 must still be zero. Fork lengths are four bytes, high byte first,
    // from bytes 83 and 87, so 0x80 in the first of them means 2 GiB, one more than a signed
    // 32-bit number holds.
    const std::vector<Case> cases = {
        {"signature", [](std::string&) {}, 0},
        {"no signature, byte 82 zero, any CRC",
         [](std::string& h) {
             h.replace(102, 4, "xxxx");
             h[124] = 1;
         },
         0},
        {"no signature, known CRC",
         [&](std::string& h) {
             h.replace(102, 4, "xxxx");
             h[82] = 1;
             withCrc(h);
         },
         0},
        {"no signature, wrong CRC",
         [&](std::string& h) {
             h.replace(102, 4, "xxxx");
             h[82] = 1;
             withCrc(h);
             h[125] ^= 1;
         },
         -1005},
        {"no signature, byte 0 set",
         [](std::string& h) {
             h.replace(102, 4, "xxxx");
             h[0] = 1;
         },
         -1005},
        {"name length 0", [](std::string& h) { h[1] = 0; }, -1005},
        {"name length 32", [](std::string& h) { h[1] = 32; }, -1005},
        {"data fork of 2 GiB", [](std::string& h) { h[83] = static_cast<char>(0x80); }, -1005},
        {"resource fork of 2 GiB", [](std::string& h) { h[87] = static_cast<char>(0x80); }, -1005},
    };
    for (const Case& c : cases) {
        std::string h = plainHeader();
        c.change(h);
        EXPECT_EQ(MacBinaryStream::decoder(h)->LastError(), c.expected) << c.what;
    }
    // One byte short of a header is an error of its own, apart from that of a header whose
    // contents are refused.
    EXPECT_EQ(MacBinaryStream::decoder(plainHeader().substr(0, 127))->LastError(), -1000);
}

TEST_F(MacBinaryTest, DecodingStopsAtTheStreamEndAndLeavesNoStaleTail)
{
    std::string h = plainHeader();
    h[85] = 0x01;
    h[86] = 0x2C; // 300 bytes of data fork
    const fs::path destination = scratch / "existing";
    writeFile(destination, std::string(1000, 'o'));
    // The fork's 300 bytes and 84 of padding fill three blocks, and the 50 bytes of z lie past the
    // stream's end. They must be ignored without an error, and none of the 1000 old bytes may
    // remain after the 300 new ones.
    const std::string stream = h + std::string(300, 'd') + std::string(84, '\0') + std::string(50, 'z');
    ASSERT_EQ(decodeAll(stream, destination, stream.size()), 0);
    EXPECT_EQ(fileBytes(destination), std::string(300, 'd'));

    auto decoder = MacBinaryStream::decoder(h);
    decoder->SetDecodeDesitination(FolderItem(scratch / "second"));
    // A decoder takes one destination, and naming the same one again is refused too.
    decoder->SetDecodeDesitination(FolderItem(scratch / "second"));
    EXPECT_EQ(decoder->LastError(), -1004);
    decoder->Close();
    // Closing twice is allowed, and a closed decoder is at its end although none of its 300 bytes
    // came.
    decoder->Close();
    EXPECT_TRUE(decoder->endOfStream());
}

TEST_F(MacBinaryTest, DecodingNeverFollowsALink)
{
    const fs::path target = scratch / "target";
    writeFile(target, "keep");
    fs::create_symlink(target, scratch / "link");
    std::string h = plainHeader();
    h[86] = 4;
    // The link itself is given as the destination: decoding has to fail, and the file it points to
    // keeps its bytes.
    EXPECT_NE(decodeAll(h + "evil" + std::string(124, '\0'), scratch / "link"), 0);
    EXPECT_EQ(fileBytes(target), "keep");
}

TEST_F(MacBinaryTest, ACommentLongerThanItsBufferIsCut)
{
    std::string h = plainHeader();
    h[99] = 0x01;
    h[100] = 0x2C; // 300 bytes
    const std::string stream = h + std::string(300, 'c') + std::string(84, '\0');
    const fs::path destination = scratch / "commented";
    // Pieces of 7 put the cut at 256 inside a piece, as 36 of them make 252. The 44 bytes beyond
    // it are passed over without an error.
    ASSERT_EQ(decodeAll(stream, destination, 7), 0);
    EXPECT_EQ(attribute(destination, "user.mac.comment"), std::string(256, 'c'));
}

TEST_F(MacBinaryTest, AForkThatShrinksWhileEncodedIsPaddedToItsLengthAndReported)
{
    const fs::path file = scratch / "shrinking";
    writeFile(file, std::string(5000, 'x'));
    auto encoder = MacBinaryStream::encoder(FolderItem(file));
    // This first piece is the header alone, which already promises 5000 bytes when the file is cut
    // to 1000 below. encodeAll cannot serve here, since it expects no error.
    std::string stream = encoder->Encode(2048);
    fs::resize_file(file, 1000);
    while (!encoder->endOfStream())
        stream += encoder->Encode(2048);
    EXPECT_NE(encoder->LastError(), 0);
    ASSERT_EQ(stream.size(), 128u + 5120);
    EXPECT_EQ(stream.substr(128, 1000), std::string(1000, 'x'));
    // The 4000 bytes that went missing and the usual 120 of padding, all zeros, so that what
    // follows in a stream would stay in its place.
    EXPECT_EQ(stream.substr(128 + 1000), std::string(4120, '\0'));
}

TEST_F(MacBinaryTest, AResourceForkTheFileSystemCannotHoldIsDroppedWhole)
{
    std::string h = plainHeader();
    h[86] = 10; // 10 bytes of data fork
    // The length's four bytes are 0, 1, 0 and 4. Linux holds at most 65536 bytes in one attribute,
    // so this fork is 4 too long.
    h[88] = static_cast<char>(0x01); // 65536 + 4 bytes of resource fork
    h[90] = 4;
    const std::string fork(65540, 'r');
    const std::string stream = h + "0123456789" + std::string(118, '\0') + fork + std::string(124, '\0');
    const fs::path destination = scratch / "forked";
    // Dropping the fork is not reported as an error, and the data fork is still written.
    ASSERT_EQ(decodeAll(stream, destination, 999), 0);
    EXPECT_EQ(fileBytes(destination), "0123456789");
    // Never a cut fork: the whole of it or none.
    EXPECT_EQ(attribute(destination, "user.mac.resourcefork"), "<none>");
}

TEST_F(MacBinaryTest, TheEntryOffersNothingToAnOlderProgram)
{
    EXPECT_EQ(VelloqPluginEntry(8), nullptr);
    std::string error;
    // The missing description makes bind return false and say why in error, which the program can
    // show.
    EXPECT_FALSE(macBinaryPlugin::bind(VelloqPluginEntry(8), error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace velloq
