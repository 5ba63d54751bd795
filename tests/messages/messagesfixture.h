#pragma once
// What the message tests share: an application object with a node whose
// attachments folder lies in a scratch folder, and the networking log
// captured in memory.
#include "foundation/logger.h"
#include "messenger/qzstuff.h"
#include "platform/folderitem.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"
#include "transport/qznode.h"

#include <gtest/gtest.h>

#include <string>

namespace velloq::testing {

class CapturedLog : public EditField {
public:
    std::size_t characterCount() const override { return content.size(); }
    void removeLeadingCharacters(std::size_t count) override { content.erase(0, count); }
    void appendText(const std::string& line) override { content += line; }

    bool holds(const std::string& fragment) const { return content.find(fragment) != std::string::npos; }

    std::string content;
};

class MessagesTest : public ::testing::Test {
protected:
    MessagesTest()
    {
        log.logLevel = 10;
        log.myEditField = &captured;
        app.log = &log;
        node.myname = "ann";
        node.version = "2.1";
        node.myFlags = "s";
        node.attachmentsFolder = FolderItem(scratch / "attachments");
        node.attachmentsFolder.createAsFolder();
        app.theNode = &node;
        QZstuff::QZNinitializeNetworking(&log);
    }
    ~MessagesTest() override { QZstuff::QZNinitializeNetworking(nullptr); }

    // Nothing reached the fatal reporter.
    bool nothingReported() const { return app.quitCodes.empty() && app.messageBoxes.empty(); }

    TestApplication app;
    ScratchFolder scratch;
    CapturedLog captured;
    logger log;
    QZnode node;
};

} // namespace velloq::testing
