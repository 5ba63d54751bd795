#pragma once
// What the destination list tests share: an application object with a node
// named "me", the list's three files in a scratch folder, a clock the test
// drives, the networking log captured in memory, and a status client that
// writes down what it hears.
#include "destinations/qzdestinationlist.h"
#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "messages/qznodeinfo.h"
#include "platform/clock.h"
#include "support/capturedlog.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"
#include "support/writtenidentity.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing {

// Writes "changed <name> <status>" and "refresh <name>" into a shared trace,
// each line prefixed by the client's label.
class RecordingClient : public QZdestinationStatusClient {
public:
    RecordingClient(std::string prefix, std::vector<std::string>& into)
        : label(std::move(prefix))
        , trace(into)
    {
    }

    void destinationStatusChanged(const std::string& name, const std::string& status) override
    {
        trace.push_back(label + " changed " + name + " " + status);
        if (onChanged)
            onChanged(name, status);
    }
    void destinationStatusRefresh(QZdestinationList&, const std::string& name) override
    {
        trace.push_back(label + " refresh " + name);
    }

    std::string label;
    std::vector<std::string>& trace;
    std::function<void(const std::string&, const std::string&)> onChanged;
};

// Node: what the list's own node is; a test of what reads the list through
// the node gives the node itself.
template <class Node> class DestinationsTestOf : public ::testing::Test {
protected:
    DestinationsTestOf()
        : clock(3'900'000'000.0)
        , scopedClock(clock)
    {
        app.log = &log;
        node.setMyname("me");
        node.setVersion("3.0");
        node.setLog(&log);
    }

    FolderItemRef listFile() const { return std::make_shared<FolderItem>(scratch / "people"); }
    FolderItemRef deletedFile() const { return std::make_shared<FolderItem>(scratch / "deleted names"); }
    FolderItemRef notesFile() const { return std::make_shared<FolderItem>(scratch / "notes"); }

    // A list over the scratch files, as the node makes it at start-up.
    std::shared_ptr<QZdestinationList> openList()
    {
        return std::make_shared<QZdestinationList>(listFile(), deletedFile(), notesFile(), node);
    }

    std::shared_ptr<RecordingClient> client(const std::string& label)
    {
        return std::make_shared<RecordingClient>(label, trace);
    }

    // Nothing reached the fatal reporter.
    bool nothingReported() const { return app.quitCodes.empty() && app.messageBoxes.empty(); }

    double now() const { return clock.now(); }

    TestApplication app;
    ScratchFolder scratch;
    ManualClock clock;
    ScopedClock scopedClock;
    CapturedLog log{10};
    WrittenIdentity<Node> node;
    std::vector<std::string> trace;
};

using DestinationsTest = DestinationsTestOf<QZnodeInfo>;

} // namespace velloq::testing
