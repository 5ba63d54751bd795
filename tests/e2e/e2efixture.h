#pragma once
// What the end-to-end tests share: three loopback addresses, one port free
// on all of them (every node reaches its peers at its own listening port),
// node runners in processes of their own and nodes in the test's process,
// each with its files in a folder of the scratch folder, and bundles whose
// bytes look like the protocol's own.
#include "inprocessnode.h"
#include "support/runnerprocess.h"

#include "foundation/qzstuff.h"
#include "platform/streams.h"
#include "support/capturedlog.h"
#include "support/eventwait.h"
#include "support/scratchfolder.h"
#include "support/testaddresses.h"
#include "support/testapplication.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velloq::testing::e2e {

inline const std::string addressA = addresses::e2eA;
inline const std::string addressB = addresses::e2eB;
inline const std::string addressC = addresses::e2eC;

inline const std::string networkPassword = "lan party";

// Bytes that a careless reader would take for line ends, end lines, cipher
// headers and block prefixes, and every byte value.
inline std::string trickyBundle(std::size_t size)
{
    std::string bytes;
    for (int i = 0; bytes.size() < size; ++i)
        bytes += std::to_string(i) + ".\r\n~std~5." + std::string(1, static_cast<char>(i % 256)) + "\r\n.\r\n~";
    bytes.resize(size);
    return bytes;
}

class EndToEndTest : public ::testing::Test {
protected:
    ~EndToEndTest() override
    {
        EXPECT_TRUE(app.quitCodes.empty()) << "something reached the fatal reporter";
        EXPECT_TRUE(app.messageBoxes.empty()) << "something showed a message box";
    }

    std::unique_ptr<RunnerProcess> startRunner(const std::string& name, const std::string& address,
                                               const std::string& password = {})
    {
        auto runner = std::make_unique<RunnerProcess>(RunnerSettings{name, address, port, scratch / name, password});
        EXPECT_TRUE(runner->ready()) << name << " does not listen on " << address;
        return runner;
    }

    // One node in the test's process at a time: the messages read back from a
    // store name their bundles in one node's attachments folder.
    std::unique_ptr<InProcessNode> startInProcess(const std::string& name, const std::string& address,
                                                  const std::string& password = {})
    {
        auto node = std::make_unique<InProcessNode>(name, address, port, scratch / name, password);
        return node;
    }

    std::filesystem::path writeBundle(const std::string& content)
    {
        const std::filesystem::path file = scratch / ("bundle " + std::to_string(++bundles));
        writeFileAtomically(file, content);
        return file;
    }

    // A bundle of size bytes that takes no room on disk: reading it is fast,
    // and it is far larger than what sockets hold on the way.
    std::filesystem::path sparseBundle(std::uintmax_t size)
    {
        const std::filesystem::path file = scratch / ("bundle " + std::to_string(++bundles));
        writeFileAtomically(file, "");
        std::filesystem::resize_file(file, size);
        return file;
    }

    // The length of the last bundle the runner took, as it came over the
    // wire: a stored bundle's file, or the announced length of one whose
    // items were placed as it arrived; -1 when none came.
    static std::int64_t arrivedBundleLength(const RunnerProcess& runner)
    {
        std::int64_t length = -1;
        for (const Fields& line : runner.lines()) {
            if (line.size() == 4 && line[0] == "bundle" && line[1] == "encs")
                length = std::stoll(line[3]);
            else if (line.size() == 2 && line[0] == "placing")
                length = std::stoll(line[1]);
        }
        return length;
    }
    // The files that arrived in the runner's attachments folder.
    std::vector<std::filesystem::path> runnerAttachments(const RunnerProcess& runner) const
    {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(runner.settings().dataFolder / "attachments", ec))
            files.push_back(entry.path());
        return files;
    }

    template <class Condition> static bool waitFor(Condition done, int timeoutMs = eventTimeoutMs)
    {
        return processEventsUntil(done, timeoutMs);
    }

    TestApplication app;
    CapturedLog log{0};
    ScratchFolder scratch;
    // Every node of a test listens on this port, each at its own address.
    const std::int32_t port = addresses::testPort();
    int bundles = 0;
};

} // namespace velloq::testing::e2e
