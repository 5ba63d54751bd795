// The class MacBinaryStream as the plug-in presents it: its record, its
// constructors and destructor, its methods and properties with their
// signature texts, and the library's entry function.
#include "macbinarydata.h"
#include "platform/pluginapi.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace macbinary {

// Each high byte is widened to unsigned before its shift. Left to itself it would become a signed
// int, and 0x80 shifted by 24 would reach the sign bit.
std::uint32_t get32(const unsigned char* at)
{
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

std::uint16_t get16(const unsigned char* at)
{
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

void put32(unsigned char* at, std::uint32_t value)
{
    // Works from the last byte back, storing the low 8 bits each round, so 0x01020304 becomes 01
    // 02 03 04 whatever the machine's own byte order.
    for (int i = 3; i >= 0; --i, value >>= 8)
        at[i] = static_cast<unsigned char>(value);
}

void put16(unsigned char* at, std::uint16_t value)
{
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value);
}

std::uint16_t Crc16func(const unsigned char* bytes, std::size_t length, std::uint16_t start)
{
    std::uint16_t crc = start;
    // A null pointer leaves the checksum at start, whatever length says.
    if (!bytes)
        return crc;
    for (std::size_t i = 0; i < length; ++i) {
        // Each byte enters at the top of the checksum and is worked off highest bit first. From
        // start 0 the byte 0x01 gives 0x0100; seven plain shifts make 0x8000, and the eighth
        // pushes that bit out and leaves 0x1021.
        crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>(crc << 1 ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

void close(MacBinaryData& d)
{
    // A second close, or the destructor after an explicit Close, ends here, so a decoded file is
    // finished only once.
    if (!d.open)
        return;
    // Finishing comes before the loop below, while the fork descriptors are still open.
    if (d.decoding)
        finishDecoding(d);
    d.open = false;
    for (int* fork : {&d.dataForkRef, &d.resourceForkRef}) {
        // A fork that was not opened, or that lives in an attribute, holds -1 and has nothing to
        // close.
        if (*fork < 0)
            continue;
        d.lastError = ::close(*fork) == 0 ? 0 : -errno;
        *fork = -1;
    }
}

namespace {

MacBinaryData& data(void* record)
{
    return *static_cast<MacBinaryData*>(record);
}

std::size_t copyOut(const std::string& value, char* out, std::size_t capacity)
{
    // A value longer than the buffer is cut to capacity. No terminating zero is added, so the
    // caller must go by the returned count.
    const std::size_t n = std::min(value.size(), capacity);
    std::memcpy(out, value.data(), n);
    return n;
}

extern "C" {

void construct(void* record)
{
    // Builds the record in memory the program supplies, of the size given in macBinaryStreamClass.
    // The functions below treat that memory as a finished MacBinaryData, so this has to run before
    // them.
    new (record) MacBinaryData();
}

void destruct(void* record)
{
    // Closing first finishes a decoding that was never closed explicitly. The destructor is then
    // called by hand because the record was made in place; its memory stays the program's to free.
    close(data(record));
    data(record).~MacBinaryData();
}

void constructFromFile(void* record, const char* source)
{
    constructEncoder(data(record), source, nullptr, nullptr);
}

void constructFromForks(void* record, const char* sourceDF, const char* sourceRF)
{
    constructEncoder(data(record), sourceDF, sourceRF, nullptr);
}

void constructWithInfo(void* record, const char* sourceDF, const char* sourceRF, const char* creator,
                       std::size_t creatorLength, const char* type, std::size_t typeLength, std::int32_t flagsHi,
                       std::int32_t flagsLow, std::int32_t extendedFlags)
{
    CallerInfo info;
    // Strings arrive as pointer and length, so zero bytes inside a code are kept. A null pointer
    // gives an empty string and its length is ignored.
    info.creator.assign(creator ? creator : "", creator ? creatorLength : 0);
    info.type.assign(type ? type : "", type ? typeLength : 0);
    // Only the low 8 bits of each flag pass: 0x1234 becomes 0x34 and -1 becomes 255.
    info.finderFlagsHi = flagsHi & 0xFF;
    info.finderFlagsLow = flagsLow & 0xFF;
    info.extendedFinderFlags = extendedFlags & 0xFF;
    constructEncoder(data(record), sourceDF, sourceRF, &info);
}

void constructFromHeader(void* record, const char* header, std::size_t length)
{
    constructDecoder(data(record), header, length);
}

void closeStream(void* record)
{
    close(data(record));
}

std::size_t encodePiece(void* record, std::int32_t count, char* out, std::size_t capacity)
{
    return encode(data(record), count, out, capacity);
}

std::int32_t lastError(void* record)
{
    return data(record).lastError;
}

void setDestination(void* record, const char* destination)
{
    setDecodeDestination(data(record), destination, nullptr);
}

void setDestinationForks(void* record, const char* destinationDF, const char* destinationRF)
{
    setDecodeDestination(data(record), destinationDF, destinationRF);
}

void decodePiece(void* record, const char* bytes, std::size_t length)
{
    decode(data(record), bytes, length);
}

std::int32_t endOfStream(void* record)
{
    // A new record starts at Done, so it reports the end until an encoder sets another step.
    return data(record).encodingStep == EncodingStep::Done;
}

std::int32_t lengthProperty(void* record)
{
    // The property is a 32-bit number, so a stream of 3000000000 bytes reports 2147483647 instead
    // of wrapping to a negative length.
    return static_cast<std::int32_t>(std::min<std::int64_t>(encodedLength(data(record)), INT32_MAX));
}

std::size_t originalFileName(void* record, char* out, std::size_t capacity)
{
    const MacBinaryData& d = data(record);
    if (!d.hasHeader)
        return 0;
    // The length byte comes from the header and may be as high as 255. With the limit of 63 the
    // last byte read is header[64], well inside the 128.
    const std::size_t length = std::min<std::size_t>(d.header[1], nameReadLimit);
    return copyOut(std::string(reinterpret_cast<const char*>(d.header) + 2, length), out, capacity);
}

std::int32_t originalDFLength(void* record)
{
    return static_cast<std::int32_t>(data(record).dataForkLength);
}

std::int32_t originalRFLength(void* record)
{
    return static_cast<std::int32_t>(data(record).resourceForkLength);
}

} // extern "C"

// Brings functions of different signatures to the one pointer type the tables hold. The real
// parameter types are lost here, so a caller has to cast back to the exact signature before
// calling.
template <class F> VelloqPluginFunction fn(F* f)
{
    return reinterpret_cast<VelloqPluginFunction>(f);
}

const VelloqPluginProperty properties[] = {
    {"Length", "Integer", fn(lengthProperty)},
    {"OriginalFileName", "String", fn(originalFileName)},
    {"OriginalDFLength", "Integer", fn(originalDFLength)},
    {"OriginalRFLength", "Integer", fn(originalRFLength)},
};

// The compiler does not compare a signature text with its function, so change both together. A
// String argument arrives as pointer and length; a String result is written to a buffer and its
// size returned. Encode and Read share one function, as do Decode and Write.
const VelloqPluginMethod methods[] = {
    {"Constructor(source As FolderItem)", fn(constructFromFile)},
    {"Constructor(sourceDF As FolderItem, sourceRF As FolderItem)", fn(constructFromForks)},
    {"Constructor(sourceDF As FolderItem, sourceRF As FolderItem, macCreator As String, macType As String, "
     "finderFlagsHi As Integer, finderFlagsLow As Integer, extendedFinderFlags As Integer)",
     fn(constructWithInfo)},
    {"Constructor(macBinaryHeader As String)", fn(constructFromHeader)},
    {"Close()", fn(closeStream)},
    {"Encode(count As Integer) As String", fn(encodePiece)},
    {"Read(count As Integer) As String", fn(encodePiece)},
    {"LastError() As Integer", fn(lastError)},
    {"SetDecodeDesitination(dst As FolderItem)", fn(setDestination)},
    {"SetDecodeDesitination(dstDF As FolderItem, dstRF As FolderItem)", fn(setDestinationForks)},
    {"Decode(data As String)", fn(decodePiece)},
    {"Write(data As String)", fn(decodePiece)},
    {"EOF() As Boolean", fn(endOfStream)},
};

// The counts are computed from the arrays, so a new row in either table needs no change here.
const VelloqPluginClass macBinaryStreamClass = {
    "MacBinaryStream",
    sizeof(MacBinaryData),
    construct,
    destruct,
    properties,
    sizeof properties / sizeof properties[0],
    methods,
    sizeof methods / sizeof methods[0],
    "IBinaryStreamReader,IBinaryStreamWriter",
};

const VelloqPluginDescription description = {VELLOQ_PLUGIN_INTERFACE_VERSION, &macBinaryStreamClass, 1};

// The oldest program interface this library can work with.
constexpr std::int32_t minimumProgramInterface = 9;

} // namespace
} // namespace macbinary

extern "C" __attribute__((visibility("default"))) const VelloqPluginDescription*
VelloqPluginEntry(std::int32_t programInterfaceVersion)
{
    // A program with an interface below 9 gets null instead of a description. Otherwise the
    // pointer refers to a constant of this library and holds as long as the library stays loaded.
    if (programInterfaceVersion < macbinary::minimumProgramInterface)
        return nullptr;
    return &macbinary::description;
}
