/*
 * Wires one logger to a line store for each test, so what a node in this process logs can be
 * searched as text, unless the node was given a log of its own. Nodes and runners keep their data
 * in a scratch subfolder called after the node, so two with one name share files. Runners are
 * separate programs: a test follows them through what they print. Nodes hold a plain pointer to
 * the logger and must be gone before it; members of a derived fixture are, being destroyed first.
 */
#pragma once
// What the discovery tests share: a log that keeps every line, a node in
// the test's process made as the application makes it, node runners in
// processes of their own, and a scan's receiver and client that record what
// the scan asks and tells.
#include "labprocess.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "destinations/tcpipdestinfo.h"
#include "discovery/qznetworkscannerclient.h"
#include "discovery/qzscanreceiver.h"
#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "support/scratchfolder.h"
#include "support/testaddresses.h"
#include "support/testapplication.h"
#include "transport/qznode.h"
#include "transport/qznodeclient.h"
#include "transport/qznodeparameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::discovery {

// Every log line, untrimmed.
class LineLog : public EditField {
public:
    // A size of zero and a removal that does nothing keep the early lines in place, so a test can
    // still find them after long logging.
    std::size_t characterCount() const override { return 0; }
    void removeLeadingLines(std::size_t) override {}
    void appendText(const std::string& text) override { lines.push_back(text); }

    // Counts lines, not occurrences: a line that holds the fragment twice adds one. An empty
    // fragment matches every line.
    std::size_t count(const std::string& fragment) const
    {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(fragment) != std::string::npos;
        }));
    }
    bool holds(const std::string& fragment) const { return count(fragment) > 0; }

    std::vector<std::string> lines;
};

class RecordingScanClient : public QZnetworkScannerClient {
public:
    void QZnetworkScannerFinished() override { events.push_back("finished"); }
    void QZnetworkScannerScanning() override { events.push_back("scanning"); }
    std::vector<std::string> events;
};

class FixedReceiver : public QZscanReceiver {
public:
    std::string getLocalIPaddress() override { return localIP; }
    QZbonjourHandler* scanBonjourHandler() override { return bonjour; }
    UDPnotifier* scanUDPnotifier() override { return notifier; }

    std::string localIP;
    QZbonjourHandler* bonjour = nullptr;
    UDPnotifier* notifier = nullptr;
};

// The packet a node named name describes itself with, as a peer on
// "lnx", version "1.0", with no flags.
inline std::string packetOf(const std::string& name)
{
    // Each field ends in CRLF, the empty flags too, hence the doubled one at the end: "Pat" gives
    // 17 bytes. The name goes in unchecked, so tests can also pack one that must be refused.
    return name + "\r\nlnx\r\n1.0\r\n\r\n";
}

class DiscoveryTest : public ::testing::Test {
protected:
    DiscoveryTest()
    {
        log.logLevel = 10;
        log.myEditField = &lines;
        app.log = &log;
    }
    // Runs after the members of a derived fixture are destroyed, so a fatal report made during
    // their teardown counts as well.
    ~DiscoveryTest() override { EXPECT_TRUE(app.quitCodes.empty()) << "something reached the fatal reporter"; }

    // nodeLog: the node's own log; nullptr: the one all share.
    std::unique_ptr<QZnode> makeNode(const std::string& name, const std::string& address, std::int32_t port,
                                     logger* nodeLog = nullptr)
    {
        const std::filesystem::path folder = scratch / name;
        std::filesystem::create_directories(folder / "attachments");
        QZnodeParameters parameters(name, "1.0");
        parameters.port = port;
        parameters.localAddress = address;
        parameters.placeFilesIn(FolderItem(folder));
        parameters.log = nodeLog ? nodeLog : &log;
        auto node = std::make_unique<QZnode>(parameters, nullptr, QZnodeCipher{});
        return node;
    }

    // A node runner listening on address; check started() and the "ready" line.
    std::unique_ptr<LabProcess> startRunner(const std::string& name, const std::string& address, std::int32_t port,
                                            const std::vector<std::string>& prefix = {},
                                            const std::vector<std::string>& extra = {},
                                            const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> arguments = prefix;
        // A prefix wraps the runner in another command: {"a", "b"} starts "a" with the arguments
        // "b", the runner's path and then the options below. Its first word leaves the list
        // because the program is passed separately.
        const std::string program = prefix.empty() ? VELLOQ_NODERUNNER : prefix.front();
        if (!prefix.empty()) {
            arguments.erase(arguments.begin());
            arguments.push_back(VELLOQ_NODERUNNER);
        }
        for (const std::string& argument :
             {std::string("--address"), address, std::string("--port"), std::to_string(port), std::string("--data"),
              (scratch / name).string(), std::string("--name"), name, std::string("--log-level"), std::string("6")})
            arguments.push_back(argument);
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto runner = std::make_unique<LabProcess>(program, arguments, environment);
        // A failed wait marks the test as failed but does not end it: the runner is returned all
        // the same.
        EXPECT_TRUE(runner->waitForLine({"ready"}))
            << name << " does not listen on " << address << ": " << runner->errors();
        return runner;
    }

    // What the runner knows of name, asked now.
    static Fields person(LabProcess& runner, const std::string& name)
    {
        // Taken before the command goes out, so that an answer to an earlier question about the
        // same name is not mistaken for this one. With 12 lines printed so far, the search starts
        // at index 12. A timeout gives empty fields.
        const std::size_t from = runner.lines().size();
        runner.command({"person", name});
        return runner.waitForLine({"person", name}, eventTimeoutMs, from).value_or(Fields{});
    }

    static std::string addressOf(QZnode& node, const std::string& name)
    {
        // The result is empty both for an unknown name and for a person without a TCP/IP entry.
        const QZdestinationRef person = getPublicDest(*node.destinations(), name);
        return person && person->TCPIPdest ? person->TCPIPdest->ipAddr : std::string();
    }

    TestApplication app;
    logger log;
    LineLog lines;
    ScratchFolder scratch;
};

} // namespace velloq::testing::discovery
