// Pictures of the two scan-range windows with sample data, for a look at them
// on a real screen: run with VELLOQ_SHOTS_DIR naming a folder and a display
// (QT_QPA_PLATFORM=xcb), e.g. with DISPLAY=:54 QT_QPA_PLATFORM=xcb
// VELLOQ_SHOTS_DIR=/tmp/shots in the environment:
//   build/dev/tests/test_ui --gtest_filter='ScanRangeScreens.*'
// (under the sanitizers, ASAN_OPTIONS=detect_leaks=0: the desktop's D-Bus
// library keeps a buffer to the end). It saves scanrange-list.png and scanrange-edit.png, each with the window
// frame. Without VELLOQ_SHOTS_DIR it is skipped.
#include "ui/dialogs/scanrangeeditwindow.h"
#include "ui/dialogs/scanrangelistwindow.h"

#include "platform/folderitem.h"
#include "settings/oxnetworking.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <filesystem>

namespace velloq {
namespace {

using testing::ScratchFolder;
using testing::TestApplication;

// Lets the window manager frame and draw the window.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
}

void saveFramed(QWidget& window, const std::filesystem::path& file)
{
    const QRect frame = window.frameGeometry();
    const QPixmap shot = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    EXPECT_TRUE(shot.save(QString::fromStdString(file.string()))) << file;
}

TEST(ScanRangeScreens, ShowEachWindowWithSampleData)
{
    const QByteArray folder = qgetenv("VELLOQ_SHOTS_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "VELLOQ_SHOTS_DIR names no folder for the pictures";
    const std::filesystem::path shots(folder.toStdString());
    std::filesystem::create_directories(shots);

    TestApplication app;
    ScratchFolder scratch;
    OXnetworking networking{std::make_shared<FolderItem>(scratch.path())};
    WindowIPScanningList list{networking, [] { return std::string("192.168.1.23"); }};
    list.fill("10.0.0.7-7:3548:f=Printer room,192.168.1.1-254:3548:t=Office,172.16.4.20-40:3548:t=Lab: 2nd floor",
              2, 50);
    list.move(200, 150);
    list.show();
    settle();
    saveFramed(list, shots / "scanrange-list.png");

    WindowIPScanning edit(&list);
    IPscanRange range;
    range.unserialize("192.168.1.1-254:3548:t=Office");
    edit.fill(range);
    edit.show();
    settle();
    saveFramed(edit, shots / "scanrange-edit.png");
}

} // namespace
} // namespace velloq
