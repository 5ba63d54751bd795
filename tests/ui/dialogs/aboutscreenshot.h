#pragma once
// The dialogs' screenshot tests: each shows its window with sample data on
// a real display and saves what it looks like, when VELLOQ_SCREENSHOTS names
// a folder; without it they are skipped. Run them on an X server:
//   VELLOQ_SCREENSHOTS=/tmp/shots QT_QPA_PLATFORM=xcb DISPLAY=:N \
//       build/dev/tests/test_ui --gtest_filter='*Screenshot*'
// <name>.png is the window's content, <name>-screen.png the whole screen
// with the window manager's frame.
#include <QDir>
#include <QImage>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace velloq::testing {

inline QString screenshotFolder()
{
    return qEnvironmentVariable("VELLOQ_SCREENSHOTS");
}

// The about-box picture as the build draws it: the test program has no
// resources folder of its own.
inline std::shared_ptr<QImage> builtAboutBoxPicture()
{
    return std::make_shared<QImage>(QStringLiteral(VELLOQ_RESOURCES_DIR "/aboutBox.png"));
}

// Lets the window manager and the window's own timers run.
inline void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

inline void saveScreenshot(QWidget& window, const QString& name)
{
    const QDir folder(screenshotFolder());
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    EXPECT_TRUE(window.grab().save(folder.filePath(name + QStringLiteral(".png"))));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        folder.filePath(name + QStringLiteral("-screen.png"))));
}

} // namespace velloq::testing

#define SKIP_UNLESS_SCREENSHOTS()                                                                                      \
    if (::velloq::testing::screenshotFolder().isEmpty())                                                               \
    GTEST_SKIP() << "VELLOQ_SCREENSHOTS names no folder"
