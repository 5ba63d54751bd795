// What one hostile value costs a node: a message whose value makes a reader
// split it into millions of pieces arrives over a real socket at a node in a
// process of its own, and the node's peak memory stays within a small
// multiple of the message's size.
#include "support/peersocket.h"
#include "support/runnerprocess.h"

#include "support/peakmemory.h"
#include "support/scratchfolder.h"
#include "transport/qzwire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace velloq::testing::e2e {
namespace {

const std::string runnerAddress = "127.0.0.93";
constexpr std::int32_t runnerPort = 39093;

// Just under the longest line a node reads.
constexpr std::size_t valueSize = QZwire::maxLineLength - 64;
constexpr std::size_t mebibyte = 1 << 20;

// The node's memory may grow by this many times the message's size: it holds
// the line, a copy of it, and the decoded value.
constexpr std::size_t allowedMultiple = 6;

std::string headerFrom(const std::string& sender)
{
    using QZwire::textPair;
    return textPair("plat", "") + textPair("vers", "2.1") + textPair("fromFlags", "") + textPair("from", sender)
           + textPair("type", "msg");
}

// A catalog of as many distinct short entries as fit.
std::string manyCatalogEntries(std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; text.size() + 12 < size; ++i)
        text += (i ? ":" : "") + std::to_string(i) + ".";
    return text;
}

class PeerValueCostTest : public ::testing::Test {
protected:
    PeerValueCostTest()
    {
        // The sanitizer's quarantine keeps freed memory in use for a while,
        // which would count every freed copy as held at once.
        const char* options = std::getenv("ASAN_OPTIONS");
        const std::string savedOptions = options ? options : "";
        ::setenv("ASAN_OPTIONS", (savedOptions + ":quarantine_size_mb=0").c_str(), 1);
        runner = std::make_unique<RunnerProcess>(
            RunnerSettings{"ann", runnerAddress, runnerPort, scratch.path() / "ann", {}});
        ::setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
    }

    ScratchFolder scratch;
    std::unique_ptr<RunnerProcess> runner;
};

TEST_F(PeerValueCostTest, AValueCostsASmallMultipleOfItsSize)
{
    ASSERT_TRUE(runner->ready());
    struct Case {
        const char* what;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {"a colour of nothing but points", "colour", "c" + std::string(valueSize - 1, '.')},
        {"a person of nothing but TABs", "who", "oQZdest." + std::string(valueSize - 8, '\t')},
        {"a person with data pairs of nothing", "who",
         "oQZdest.bob" + std::string(10, '\t') + std::string(valueSize - 30, '|')},
        {"a message of empty pairs", "note", "oQZme." + std::string(valueSize - 6, '\n')},
        {"a catalog of many entries", "encsCat", manyCatalogEntries(valueSize)},
    };
    int sent = 0;
    for (const Case& c : cases) {
        // Each message from a new sender, so that the node tells when it has
        // read the header: the rest comes once the node reads the connection.
        const std::string sender = "mallory" + std::to_string(++sent);
        const std::string rest = QZwire::textPair(c.key, c.value) + std::string(QZwire::endLine);
        const std::size_t linesBefore = runner->lines().size();
        const PeakGrowth growth(runner->pid());
        const int fd = connectAsPeer(runnerAddress, runnerPort);
        ASSERT_GE(fd, 0) << c.what;
        // The last byte of the sender's name comes a moment later, once the
        // node has surely taken the connection, so that its arrival is read
        // even by a node that misses bytes sent before it took the connection.
        const std::string header = headerFrom(sender);
        const std::size_t nameEnd = header.find(sender + "\r\n") + sender.size() + 1;
        ASSERT_TRUE(sendAll(fd, header.substr(0, nameEnd))) << c.what;
        runner->waitForLine({"never printed"}, 300);
        ASSERT_TRUE(sendAll(fd, header.substr(nameEnd))) << c.what;
        ASSERT_TRUE(runner->waitForLine({"added", sender}, eventTimeoutMs, linesBefore)) << c.what;
        EXPECT_TRUE(sendAll(fd, rest)) << c.what;
        const std::string reply = replyOn(fd);
        ::close(fd);
        ASSERT_TRUE(runner->waitForLine({"end"}, eventTimeoutMs, linesBefore)) << c.what;
        const double grownMiB = growth.mebibytes();
        const double messageMiB = double(headerFrom(sender).size() + rest.size()) / mebibyte;
        std::cout << c.what << ": " << messageMiB << " MiB message, node grew by " << grownMiB << " MiB\n";
        EXPECT_LT(grownMiB, allowedMultiple * messageMiB) << c.what;
        EXPECT_EQ(reply, QZwire::acceptedReply({})) << c.what;
    }
}

} // namespace
} // namespace velloq::testing::e2e
