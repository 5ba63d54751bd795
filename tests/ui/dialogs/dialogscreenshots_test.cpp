// Pictures of the small windows with sample data, for looking at them on a
// real X server: with VELLOQ_SHOTS_DIR set (and a display), each window is
// shown with its window manager's frame and saved there as a PNG; without
// it the test is skipped. The logo comes from VELLOQ_RESOURCES_DIR, or from
// the build's bin/resources beside the test program.
//
//   VELLOQ_SHOTS_DIR=/tmp/shots QT_QPA_PLATFORM=xcb DISPLAY=:52
//       build/dev/tests/test_ui --gtest_filter='DialogScreenshots.*'
#include "app/bundleresources.h"
#include "app/menu.h"
#include "app/qtsoundplatform.h"
#include "ui/dialogs/autosavelocationmoved.h"
#include "ui/dialogs/deliveryfailed.h"
#include "ui/controls/editfieldkeychecker.h"
#include "ui/dialogs/internalerror.h"
#include "ui/dialogs/quicktimefails.h"
#include "ui/dialogs/quitoptions.h"
#include "ui/dialogs/rebuildwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq {
namespace {

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Saves the window with its frame, as the screen shows it.
void shoot(QWidget& window, const QString& folder, const QString& name)
{
    window.move(40, 40);
    window.show();
    window.raise();
    settle(400);
    const QRect frame = window.frameGeometry().adjusted(-2, -2, 2, 2);
    QPixmap picture = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    EXPECT_TRUE(picture.save(QDir(folder).filePath(name + QStringLiteral(".png")))) << name.toStdString();
}

std::shared_ptr<QImage> sampleLogo(QtSoundPlatform& sounds)
{
    QString folder = qEnvironmentVariable("VELLOQ_RESOURCES_DIR");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/resources");
    static std::unique_ptr<bundleResources> bundle;
    bundle = std::make_unique<bundleResources>(FolderItem(folder.toStdString()), sounds);
    return bundle->logoBig();
}

// Opens each window with sample data and saves its picture.
TEST(DialogScreenshots, EachWindowWithSampleData)
{
    const QString folder = qEnvironmentVariable("VELLOQ_SHOTS_DIR");
    if (folder.isEmpty() || QGuiApplication::platformName() == QStringLiteral("offscreen"))
        GTEST_SKIP() << "set VELLOQ_SHOTS_DIR and run on a display to take the pictures";
    QDir().mkpath(folder);
    Menu menu;
    QtSoundPlatform sounds;
    const std::shared_ptr<QImage> logo = sampleLogo(sounds);

    {
        WindowQuitOptions dialog(quitOptionsHost{nullptr, {}, {}, {}, logo});
        shoot(dialog, folder, QStringLiteral("confirm-quit"));
    }
    {
        WindowQZInternalErrorWindow window({});
        window.error_txt->setText(QStringLiteral("Internal Error: NilObjectException"));
        shoot(window, folder, QStringLiteral("internal-error"));
    }
    {
        WindowDeliveryFailed* notice = showDeliveryFailed(logo, {}, "Ann Lee;Bo <b>Berg</b> $2", "3900000000");
        shoot(*notice, folder, QStringLiteral("delivery-failed"));
        notice->close();
    }
    {
        WindowAutoSaveLocationMoved& notice = WindowAutoSaveLocationMoved::open({});
        notice.init("/home/ann/Downloads/Velloq received files/from the people of the second floor");
        shoot(notice, folder, QStringLiteral("auto-save-folder"));
        notice.close();
    }
    {
        WindowQuickTimeFails* notice = showQuickTimeNoticeWhenDue(true, true, logo, {});
        shoot(*notice, folder, QStringLiteral("quicktime"));
        notice->close();
    }
    {
        rebuildWindowShown rebuild;
        rebuild.show();
        for (int file = 0; file < 3; ++file)
            rebuild.turnWheel();
        shoot(*rebuild.window(), folder, QStringLiteral("store-rebuild"));
    }
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Character-filtering fields"));
        window.resize(260, 70);
        auto* digits = new editFieldKeyChecker(&window);
        digits->init(false, "0123456789");
        digits->setGeometry(10, 10, 240, 22);
        digits->setText(QStringLiteral("2048"));
        auto* name = new editFieldKeyChecker(&window);
        name->init(true, ";|");
        name->setGeometry(10, 40, 240, 22);
        name->setText(QStringLiteral("Ann Lee"));
        shoot(window, folder, QStringLiteral("key-checker-fields"));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace velloq
