#pragma once
// What the screenshot tests share. Each shows its windows with sample data
// on a real display and saves them as PNG files in the folder that
// VELLOQ_SHOTS_DIR names; without the variable, or without a display, it is
// skipped. Run them on an X server (under the sanitizers without the leak
// check: the desktop's D-Bus library keeps a buffer to the end), e.g.
//   DISPLAY=:N QT_QPA_PLATFORM=xcb VELLOQ_SHOTS_DIR=/tmp/shots
//   ASAN_OPTIONS=detect_leaks=0 build/dev/tests/test_ui --gtest_filter='*Screen*'
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace velloq::testing {

// The pictures' folder, made when missing; empty when no pictures can be taken.
inline QString shotsFolder()
{
    const QString folder = qEnvironmentVariable("VELLOQ_SHOTS_DIR");
    if (folder.isEmpty() || QGuiApplication::platformName() == QStringLiteral("offscreen"))
        return {};
    QDir().mkpath(folder);
    return folder;
}

// Lets the window manager frame and draw the windows, and their own timers run.
inline void settle(int milliseconds = 400)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Saves the window as the screen shows it, with the window manager's frame,
// as <name>.png in the pictures' folder.
inline void saveFramed(QWidget& window, const QString& name)
{
    const QRect frame = window.frameGeometry();
    const QPixmap shot = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    EXPECT_TRUE(shot.save(QDir(shotsFolder()).filePath(name + QStringLiteral(".png")))) << name.toStdString();
}

} // namespace velloq::testing

#define SKIP_UNLESS_SHOTS()                                                                                            \
    if (::velloq::testing::shotsFolder().isEmpty())                                                                    \
    GTEST_SKIP() << "set VELLOQ_SHOTS_DIR and run on a display to take the pictures"
