#pragma once
// What the tests of messages and of the objects peers send share: an
// application object with a node whose
// attachments folder lies in a scratch folder, the networking log captured
// in memory, and the picture store of the node's envelopes.
#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "messages/picturestore.h"
#include "messages/qznodeinfo.h"
#include "platform/folderitem.h"
#include "support/capturedlog.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"
#include "support/writtenidentity.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velloq::testing {

class MessagesTest : public ::testing::Test {
protected:
    MessagesTest()
    {
        app.log = &log;
        node.setMyname("ann");
        node.setVersion("2.1");
        node.setMyFlags("s");
        node.setAttachmentsFolder(FolderItem(scratch / "attachments"));
        node.attachmentsFolder().createAsFolder();
        node.setLog(&log);
    }

    // Nothing reached the fatal reporter.
    bool nothingReported() const { return app.quitCodes.empty() && app.messageBoxes.empty(); }

    TestApplication app;
    ScratchFolder scratch;
    CapturedLog log{10};
    WrittenIdentity<QZnodeInfo> node;
    PictureStoreRef pictures = std::make_shared<PictureStore>();
};

} // namespace velloq::testing
