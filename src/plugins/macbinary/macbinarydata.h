#pragma once
// The state record of one MacBinaryStream object and the operations on it.
// An object either encodes one file (data fork, resource fork, Finder
// information, dates and comment) into a MacBinary III stream, piece by
// piece, or decodes such a stream back into a file. No operation throws:
// each stores 0, one of the codes below or a file-system result (-errno) in
// lastError.
//
// Mac metadata lives in extended attributes beside the file's data:
// user.mac.type and user.mac.creator (four bytes each), user.mac.finderflags
// (the 16-bit word, high byte first), user.mac.finderlocation (icon position
// vertical and horizontal and the window id, 16 bits each), user.mac.comment
// and user.mac.resourcefork. A file system without user attributes reads as
// having none.
#include <cstddef>
#include <cstdint>
#include <string>

namespace macbinary {

enum : std::int32_t {
    errHeaderTooShort = -1000,
    errNoSource = -1001,
    errNoDestination = -1003,
    errDestinationOpen = -1004,
    errNotMacBinary = -1005,
};

inline constexpr std::size_t headerSize = 128;
inline constexpr std::size_t commentCapacity = 256;
// The longest name a header carries as written (the format's readers stop
// at 31), and the most bytes of its name field ever read.
inline constexpr std::size_t nameWriteLimit = 31;
inline constexpr std::size_t nameReadLimit = 63;
// The most bytes one extended attribute can hold on this system.
inline constexpr std::size_t attributeLimit = 65536;

enum class EncodingStep { Header, DataFork, ResourceFork, Comment, Done };
enum class DecodingStep { DataFork, ResourceFork, Comment, Done };

struct MacBinaryData {
    std::string destination;
    bool decoding = false;
    bool open = false;
    // File descriptors of the open forks; -1 when not open. A resource fork
    // that lives in an extended attribute has no descriptor: its bytes are
    // in resourceForkBytes instead.
    int dataForkRef = -1;
    int resourceForkRef = -1;
    bool resourceForkInAttribute = false;
    std::string resourceForkBytes;
    std::size_t resourceForkRead = 0;
    bool resourceForkTooLong = false;
    std::int32_t lastError = 0;
    bool hasHeader = false;
    unsigned char header[headerSize] = {};
    unsigned char comment[commentCapacity] = {};
    std::int64_t dataForkLength = 0;
    std::int64_t resourceForkLength = 0;
    std::int32_t commentLength = 0;
    std::int64_t position = 0;
    std::int64_t paddedDataForkLength = 0;
    std::int64_t paddedResourceForkLength = 0;
    EncodingStep encodingStep = EncodingStep::Done;
    DecodingStep decodingStep = DecodingStep::Done;
    bool dataDestinationReady = false;
    bool resourceDestinationReady = false;
};

// CRC-16/XMODEM of the bytes, continued from start.
std::uint16_t Crc16func(const unsigned char* bytes, std::size_t length, std::uint16_t start);

// Encoding. The caller's type, creator and flags are used when given
// (callerInfo), each flag contributing its low 8 bits.
struct CallerInfo {
    std::string creator;
    std::string type;
    std::int32_t finderFlagsHi = 0;
    std::int32_t finderFlagsLow = 0;
    std::int32_t extendedFinderFlags = 0;
};
void constructEncoder(MacBinaryData& d, const char* sourceDF, const char* sourceRF, const CallerInfo* callerInfo);
// The next piece of the stream into out (capacity bytes, at least 256);
// count is the most fork bytes read.
std::size_t encode(MacBinaryData& d, std::int32_t count, char* out, std::size_t capacity);
std::int64_t encodedLength(const MacBinaryData& d);

// Decoding.
void constructDecoder(MacBinaryData& d, const char* header, std::size_t length);
void setDecodeDestination(MacBinaryData& d, const char* destinationDF, const char* destinationRF);
void decode(MacBinaryData& d, const char* bytes, std::size_t length);
// Sets the decoded file's Finder information, comment, resource fork and
// modification date.
void finishDecoding(MacBinaryData& d);

void close(MacBinaryData& d);

// Reading and writing numbers of the header, big-endian.
std::uint32_t get32(const unsigned char* at);
std::uint16_t get16(const unsigned char* at);
void put32(unsigned char* at, std::uint32_t value);
void put16(unsigned char* at, std::uint16_t value);

// A fork's length rounded up to whole blocks of 128 bytes.
inline std::int64_t padded(std::int64_t length)
{
    return (length + 127) / 128 * 128;
}

// Seconds between the format's epoch (1904-01-01 UTC) and the system's.
inline constexpr std::int64_t secondsFrom1904To1970 = 2082844800;

} // namespace macbinary
