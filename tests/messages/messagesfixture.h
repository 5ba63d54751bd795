#pragma once
// What the message tests share: an application object with a node whose
// attachments folder lies in a scratch folder, and the networking log
// captured in memory.
#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "messenger/qznetworking.h"
#include "platform/folderitem.h"
#include "support/capturedlog.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"
#include "transport/qznode.h"

#include <gtest/gtest.h>

#include <string>

namespace velloq::testing {

class MessagesTest : public ::testing::Test {
protected:
    MessagesTest()
    {
        app.log = &log;
        node.myname = "ann";
        node.version = "2.1";
        node.myFlags = "s";
        node.attachmentsFolder = FolderItem(scratch / "attachments");
        node.attachmentsFolder.createAsFolder();
        node.setLog(&log);
        QZstuff::QZNinitializeNetworking();
    }

    // Nothing reached the fatal reporter.
    bool nothingReported() const { return app.quitCodes.empty() && app.messageBoxes.empty(); }

    TestApplication app;
    ScratchFolder scratch;
    CapturedLog log{10};
    QZnode node;
};

} // namespace velloq::testing
