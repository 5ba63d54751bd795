/*
 * Marks the program's icon by asking for attention on the main window and painting a dot on the
 * tray icon, and takes the dot away again. install() keeps the plain tray icon in unmarkedIcon_
 * for remove() to put back, so a remove() belongs between two installs.
 */
#include "app/qtdockmarker.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

namespace velloq {
namespace {

QIcon markedIcon(const QIcon& icon)
{
    QPixmap pixmap = icon.pixmap(32, 32);
    if (pixmap.isNull()) {
        pixmap = QPixmap(32, 32);
        pixmap.fill(Qt::transparent);
    }
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 40, 40));
    // On a 32 by 32 pixmap the dot spans x 18 to 32 and y 0 to 14, the top right corner.
    p.drawEllipse(QRectF(18, 0, 14, 14));
    return QIcon(pixmap);
}

} // namespace

QtDockMarker::QtDockMarker(std::function<QWidget*()> mainWindow, QSystemTrayIcon* tray)
    : mainWindow_(std::move(mainWindow))
    , tray_(tray)
{
}

bool QtDockMarker::install()
{
    bool marked = false;
    if (QWidget* window = mainWindow_ ? mainWindow_() : nullptr) {
        QApplication::alert(window, 0);
        marked = true;
    }
    if (tray_ && QSystemTrayIcon::isSystemTrayAvailable()) {
        unmarkedIcon_ = tray_->icon();
        tray_->setIcon(markedIcon(unmarkedIcon_));
        marked = true;
    }
    return marked;
}

void QtDockMarker::remove()
{
    if (tray_ && !unmarkedIcon_.isNull())
        tray_->setIcon(unmarkedIcon_);
    // A null icon means nothing is saved, so a second remove() leaves the tray alone.
    unmarkedIcon_ = QIcon();
}

} // namespace velloq
