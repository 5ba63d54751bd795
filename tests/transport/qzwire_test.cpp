// The bytes of the node protocol that the writers produce, and the two small
// forms that are read whole: the cipher header and the reply.
#include "transport/qzwire.h"
#include "transportciphers.h"

#include <gtest/gtest.h>

#include <string>

namespace velloq {
namespace {

using State = QZwire::CipherHeader::State;
using ReplyState = QZwire::Reply::State;

TEST(QZwireWriting, PiecesAreTheExactBytes)
{
    EXPECT_EQ(QZwire::textPair("from", "ann"), "from\r\nann\r\n");
    EXPECT_EQ(QZwire::textPair("fromFlags", ""), "fromFlags\r\n\r\n");
    EXPECT_EQ(QZwire::filePairHead("encs", 300000), "encs.300000\r\n");
    EXPECT_EQ(QZwire::filePairHead("encs", 0), "encs.0\r\n");
    // A bundle of 2 GiB or more is framed as it is.
    EXPECT_EQ(QZwire::filePairHead("encs", 5'000'000'000ULL), "encs.5000000000\r\n");
    EXPECT_EQ(QZwire::endLine, ".\r\n");
}

TEST(QZwireWriting, RepliesAreTheExactBytes)
{
    EXPECT_EQ(QZwire::acceptedReply(""), "+\r\n.\r\n");
    EXPECT_EQ(QZwire::acceptedReply("ann\r\n\r\n2.1\r\ns\r\n"), "+\r\nann\r\n\r\n2.1\r\ns\r\n.\r\n");
    EXPECT_EQ(QZwire::refusedReply("no type!"), "- no type!\r\n.\r\n");
    // A reason from elsewhere cannot add lines to the reply.
    EXPECT_EQ(QZwire::refusedReply("bad\r\n.\r\nmore"), "- bad  .  more\r\n.\r\n");
}

TEST(QZwireWriting, PiecesAreBlocksOnlyWithACipher)
{
    QZencryption framingOnly;
    EXPECT_EQ(QZwire::outgoingPiece(nullptr, "a\r\nb\r\n"), "a\r\nb\r\n");
    EXPECT_EQ(QZwire::outgoingPiece(&framingOnly, "abc"), "3.abc");
    EXPECT_EQ(QZwire::cipherHeader(framingOnly), "~~5.VLQ:)");
}

TEST(QZwireCipherHeader, TheStandardHeaderIsReadBackAndTested)
{
    const std::string header = QZwire::cipherHeader(*testing::networkCipher());
    ASSERT_EQ(header.substr(0, 8), "~std~45.");
    ASSERT_EQ(header.size(), 53u);

    // The header's test text is read in place, within the data received.
    const std::string received = header + "12.rest";
    const QZwire::CipherHeader read = QZwire::readCipherHeader(received);
    EXPECT_EQ(read.state, State::Complete);
    EXPECT_EQ(read.type, "std");
    EXPECT_EQ(read.length, header.size());
    EXPECT_EQ(read.testBlock, std::string_view(header).substr(8));
    EXPECT_TRUE(QZwire::opensToTestText(*testing::peerCipher(), read.testBlock));
    EXPECT_FALSE(QZwire::opensToTestText(*testing::otherPasswordCipher(), read.testBlock));
}

TEST(QZwireCipherHeader, IncompleteHeadersWaitAndImpossibleOnesAreMalformed)
{
    struct Case {
        std::string data;
        State state;
        std::size_t length = 0;
    };
    const Case cases[] = {
        {"~", State::Incomplete},
        {"~std", State::Incomplete},
        {"~std~", State::Incomplete},
        {"~std~5", State::Incomplete},
        // Seven bytes up to the ".", then the five bytes of the test.
        {"~std~5.", State::Incomplete},
        {"~std~5.abcd", State::Incomplete},
        {"~std~5.abcde", State::Complete, 12},
        {"~~0.", State::Complete, 4},
        {"~std~5x", State::Malformed},
        {"~std~.abcde", State::Malformed},
        {"~std~-5.abcde", State::Malformed},
        {"x~std~5.", State::Malformed},
        // Nothing a node writes comes near the cap.
        {"~" + std::string(QZwire::maxCipherHeaderLength, 'a'), State::Malformed},
        {"~" + std::string(QZwire::maxCipherHeaderLength - 1, 'a'), State::Incomplete},
        {"~std~257.", State::Malformed},
        {"~std~99999999999999999999999.", State::Malformed},
        {"~std~" + std::string(QZwire::maxCipherHeaderLength, '0'), State::Malformed},
        {"~std~250.", State::Malformed},
    };
    for (const Case& c : cases) {
        const QZwire::CipherHeader read = QZwire::readCipherHeader(c.data);
        EXPECT_EQ(read.state, c.state) << c.data;
        EXPECT_EQ(read.length, c.length) << c.data;
    }
}

TEST(QZwireReply, CompleteAtTheFirstEndLine)
{
    struct Case {
        std::string reply;
        ReplyState state;
        std::string text;
    };
    const Case cases[] = {
        {"+\r\n.\r\n", ReplyState::Accepted, ""},
        {"+\r\nann\r\n\r\n2.1\r\ns\r\n.\r\n", ReplyState::Accepted, "ann\r\n\r\n2.1\r\ns\r\n"},
        {"+\r\nok\r\n.\r\nlater\r\n.\r\n", ReplyState::Accepted, "ok\r\n"},
        {"- no type!\r\n.\r\n", ReplyState::Refused, "no type!"},
        {"-\r\n.\r\n", ReplyState::Refused, ""},
        {"x\r\n.\r\n", ReplyState::Refused, "x\r\n.\r\n"},
        {"+\r\n", ReplyState::Incomplete, ""},
        // A body without its final CR LF never completes.
        {"+\r\nann.\r\n", ReplyState::Incomplete, ""},
        {"- unknown message type\r\n.", ReplyState::Incomplete, ""},
        {"+\r\n" + std::string(QZwire::maxReplyLength, 'x'), ReplyState::TooLong, ""},
    };
    for (const Case& c : cases) {
        const QZwire::Reply read = QZwire::readReply(c.reply);
        EXPECT_EQ(read.state, c.state) << c.reply;
        EXPECT_EQ(read.text, c.text) << c.reply;
    }
}

} // namespace
} // namespace velloq
