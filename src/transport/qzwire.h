#pragma once
// The bytes between two nodes, in one place. A connection carries one message
// one way and one reply the other:
//
//   [cipher header]  "~" type "~" length "." enciphered test text
//   message stream   pairs, then the end line; after a cipher header the
//                    whole stream travels as blocks: length "." enciphered bytes,
//                    the end line in the last block
//   reply            "+" CR LF body "." CR LF, or "- " text CR LF "." CR LF
//
// A text pair is key CR LF value CR LF; a file pair is key "." length CR LF
// and then exactly length raw bytes; the end line is "." CR LF. Lengths are
// decimal byte counts of 64 bits. The receiving side's incremental reader is
// QZwireParser; the functions here write the pieces and read the two small
// fixed forms, the cipher header and the reply.
#include "transport/qzwireframe.h"
#include "transport/qzwirerefusals.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velloq {
class QZencryption;
}

namespace velloq::QZwire {

inline constexpr std::string_view lineEnd = "\r\n";
inline constexpr std::string_view endLine = ".\r\n";
// Ends every reply; a reply is complete at its first occurrence.
inline constexpr std::string_view replyEnd = "\r\n.\r\n";

// Enciphered in the cipher header; a receiver that deciphers it to this text
// knows that the sender holds the same password. The same in every node.
inline constexpr std::string_view testText = "VLQ:)";

// What a receiver holds at most; a peer that sends more is refused. The
// bundle alone has no limit: it goes to disk as it arrives. A message's text
// (its header, text and name lists) is kilobytes; the limits leave room for
// a thousandfold, and are small enough that one message on its way in always
// fits in what all receiving connections may hold together (ReceiveMemory),
// with room to spare for the others. The catalog, which lists every item of
// a drop, has caps of its own (attachmentsCatalog) and counts in none of
// these.
inline constexpr std::size_t maxCipherHeaderLength = 256;
inline constexpr std::size_t maxLineLength = 2u << 20;
// The raw bytes of a file pair other than the bundle, which are kept in memory.
inline constexpr std::uint64_t maxFilePairLength = 2u << 20;
// Every byte of a message but the bundle's: keys, values, line ends.
inline constexpr std::uint64_t maxMessageTextLength = 4u << 20;
// An enciphered block holds one text piece of the message, or one chunk of
// a file, with the cipher's few bytes of its own.
inline constexpr std::uint64_t maxBlockLength = maxMessageTextLength + 4096;
// Block length prefixes have at most this many digits.
inline constexpr std::size_t maxBlockLengthDigits = 10;
// A reply is a few lines (a ping's answer is the hello packet).
inline constexpr std::size_t maxReplyLength = 64u << 10;

// Writing. Keys hold no CR, LF or "."; values no CR LF (the message layer
// escapes them).
std::string textPair(std::string_view key, std::string_view value);
// The line in front of a file's length raw bytes.
std::string filePairHead(std::string_view key, std::uint64_t length);
// "~" type "~" and the cipher's block of the test text (its headerBlock).
std::string cipherHeader(QZencryption& cipher);
// A piece of the message stream as it goes on the wire: one enciphered block
// when the connection has a cipher, the bytes themselves otherwise.
std::string outgoingPiece(QZencryption* cipher, std::string_view bytes);
// The body is empty or CR LF-ended lines, none of them ".".
std::string acceptedReply(std::string_view body);
// The text goes on one line: CR and LF in it become blanks. The lines that
// follow it, empty or CR LF-ended, are for peers that read past the first.
std::string refusedReply(std::string_view text, std::string_view lines = {});

// The cipher header at the start of what a connection received.
struct CipherHeader {
    enum class State {
        // Could still become a header: wait for more bytes.
        Incomplete,
        // Can never become a header, or runs past maxCipherHeaderLength.
        Malformed,
        Complete,
    };
    State state = State::Incomplete;
    std::string type;
    // The whole header's bytes, test text included.
    std::size_t length = 0;
    // The enciphered test text, inside the data read.
    std::string_view testBlock;
};
// data starts with "~".
CipherHeader readCipherHeader(std::string_view data);
// Whether the header's enciphered test text deciphers to testText under cipher.
bool opensToTestText(QZencryption& cipher, std::string_view testBlock);

// The reply as the sender collects it.
struct Reply {
    enum class State {
        Incomplete,
        // No end after maxReplyLength bytes: no reply of a node.
        TooLong,
        Accepted,
        Refused,
    };
    State state = State::Incomplete;
    // Accepted: the body (the lines before the end line). Refused: the
    // peer's text after "- ", or the whole reply when it starts with neither
    // "+" nor "-".
    std::string text;
};
Reply readReply(std::string_view reply);

} // namespace velloq::QZwire
