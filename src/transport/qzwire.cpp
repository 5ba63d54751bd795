/*
 * Builds and reads the texts that two nodes exchange, keeping no state between calls. The writers
 * return finished strings for the caller to send. The two readers start from the first byte of all
 * that was collected so far, and answer Incomplete until it suffices, is refused or passes a
 * length limit.
 */
#include "transport/qzwire.h"

#include "transport/qzencryption.h"

#include <optional>

namespace velloq::QZwire {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string textPair(std::string_view key, std::string_view value)
{
    std::string pair;
    pair.reserve(key.size() + value.size() + 2 * lineEnd.size());
    pair.append(key).append(lineEnd).append(value).append(lineEnd);
    return pair;
}

std::string filePairHead(std::string_view key, std::uint64_t length)
{
    return std::string(key) + "." + std::to_string(length) + std::string(lineEnd);
}

std::string cipherHeader(QZencryption& cipher)
{
    return "~" + cipher.type() + "~" + cipher.headerBlock(testText);
}

std::string outgoingPiece(QZencryption* cipher, std::string_view bytes)
{
    return cipher ? cipher->encryptForSend(bytes) : std::string(bytes);
}

std::string acceptedReply(std::string_view body)
{
    return "+" + std::string(lineEnd) + std::string(body) + std::string(endLine);
}

std::string refusedReply(std::string_view text, std::string_view lines)
{
    std::string line(text);
    // A line end left in the text would cut the refusal short, since readReply takes the text only
    // up to the first one.
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    return "- " + line + std::string(lineEnd) + std::string(lines) + std::string(endLine);
}

CipherHeader readCipherHeader(std::string_view data)
{
    // "~" type "~" digits "." test: the hand-written form of the expression
    // ^~([^~]*)~([0-9]+)\. that also tells a header that can never come from
    // one still arriving.
    CipherHeader header;
    const auto malformed = [&header] {
        header.state = CipherHeader::State::Malformed;
        return header;
    };
    if (data.empty() || data[0] != '~')
        return malformed();
    const std::size_t typeEnd = data.find('~', 1);
    if (typeEnd == std::string_view::npos)
        return data.size() > maxCipherHeaderLength ? malformed() : header;
    std::size_t position = typeEnd + 1;
    std::size_t testLength = 0;
    // The limit is checked at each digit, so testLength is at most 256 before it is multiplied and
    // cannot overflow.
    for (; position < data.size() && isDigit(data[position]); ++position) {
        testLength = testLength * 10 + static_cast<std::size_t>(data[position] - '0');
        if (testLength > maxCipherHeaderLength)
            return malformed();
    }
    // Digits at the very end may go on: 1 may yet become 12. Checking position bounds leading
    // zeros, which never raise testLength.
    if (position == data.size())
        return position > maxCipherHeaderLength ? malformed() : header;
    if (data[position] != '.' || position == typeEnd + 1)
        return malformed();
    const std::size_t testStart = position + 1;
    if (testStart + testLength > maxCipherHeaderLength)
        return malformed();
    if (data.size() < testStart + testLength)
        return header;
    // For ~ab~5.hello typeEnd is 3, testStart 6 and length 11; later bytes are left to the caller.
    // testBlock points into data and lasts only as long as that buffer.
    header.state = CipherHeader::State::Complete;
    header.type = std::string(data.substr(1, typeEnd - 1));
    header.length = testStart + testLength;
    header.testBlock = data.substr(testStart, testLength);
    return header;
}

bool opensToTestText(QZencryption& cipher, std::string_view testBlock)
{
    const std::optional<std::string> opened = cipher.decryptBlock(testBlock);
    return opened && *opened == testText;
}

Reply readReply(std::string_view reply)
{
    Reply result;
    const std::size_t end = reply.find(replyEnd);
    if (end == std::string_view::npos) {
        if (reply.size() > maxReplyLength)
            result.state = Reply::State::TooLong;
        return result;
    }
    // replyEnd begins with a line end, so one is found here, at end or before it.
    const std::size_t firstLineEnd = reply.find(lineEnd);
    if (reply[0] == '+') {
        result.state = Reply::State::Accepted;
        const std::size_t bodyStart = firstLineEnd + lineEnd.size();
        // The line end that opens replyEnd also closes the body's last line and is kept: + CR LF
        // hi CR LF . CR LF gives bodyStart 3 and bodyEnd 7. With an empty body both are 3.
        const std::size_t bodyEnd = end + lineEnd.size();
        if (bodyEnd > bodyStart)
            result.text = std::string(reply.substr(bodyStart, bodyEnd - bodyStart));
    } else if (reply[0] == '-') {
        result.state = Reply::State::Refused;
        // A bare - puts firstLineEnd at 1, where the subtraction would wrap.
        if (firstLineEnd > 2)
            result.text = std::string(reply.substr(2, firstLineEnd - 2));
    } else {
        result.state = Reply::State::Refused;
        result.text = std::string(reply);
    }
    return result;
}

} // namespace velloq::QZwire
