// Pictures of the two scan-range windows with sample data, each with its
// window frame: scanrange-list.png and scanrange-edit.png, the longest range
// among the rows and in the edit window, whose address field shows its end.
#include "ui/dialogs/scanrangeeditwindow.h"
#include "ui/dialogs/scanrangelistwindow.h"

#include "platform/folderitem.h"
#include "screenshots.h"
#include "settings/oxnetworking.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

using testing::saveFramed;
using testing::ScratchFolder;
using testing::settle;
using testing::TestApplication;

TEST(ScanRangeScreens, ShowEachWindowWithSampleData)
{
    TestApplication app;
    ScratchFolder scratch;
    OXnetworking networking{std::make_shared<FolderItem>(scratch.path())};
    WindowIPScanningList list{networking, [] { return std::string("192.168.1.23"); }};
    list.fill("10.0.0.7-7:3548:f=Printer room,192.168.1.1-254:3548:t=Office,172.16.4.20-40:3548:t=Lab: 2nd floor,"
              "192.168.100.200-254:3548:t=Warehouse",
              2, 50);
    list.move(200, 150);
    list.show();
    settle();
    saveFramed(list, QStringLiteral("scanrange-list"));

    WindowIPScanning edit(&list);
    IPscanRange range;
    range.unserialize("192.168.100.200-254:3548:t=Warehouse");
    edit.fill(range);
    edit.show();
    settle();
    saveFramed(edit, QStringLiteral("scanrange-edit"));
}

} // namespace
} // namespace velloq
