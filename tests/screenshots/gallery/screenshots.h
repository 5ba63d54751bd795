#pragma once
// What the gallery's pictures share: the pictures' folder, which
// VELLOQ_SHOTS_DIR names, and the grab of a window with its frame.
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
