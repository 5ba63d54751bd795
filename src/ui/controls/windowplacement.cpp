#include "ui/controls/windowplacement.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>

#include <cstdlib>

namespace velloq {

namespace {

const QRect* holdingArea(const QRect& over, const std::vector<QRect>& usable)
{
    for (const QRect& area : usable)
        if (area.contains(over.center()))
            return &area;
    const QRect* best = usable.empty() ? nullptr : &usable.front();
    long long bestOverlap = 0;
    for (const QRect& area : usable) {
        const QRect common = area.intersected(over);
        const long long overlap = common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
        if (overlap > bestOverlap) {
            best = &area;
            bestOverlap = overlap;
        }
    }
    return best;
}

// The frame moved wholly inside the area; one too large stands at its top left.
QRect inside(QRect frame, const QRect& area)
{
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    if (frame.left() < area.left())
        frame.moveLeft(area.left());
    if (frame.top() < area.top())
        frame.moveTop(area.top());
    return frame;
}

int distance(const QRect& from, const QRect& to)
{
    return std::abs(to.x() - from.x()) + std::abs(to.y() - from.y());
}

QMargins decorationOf(const QWidget& window)
{
    const QRect content = window.geometry();
    const QRect frame = window.frameGeometry();
    return {content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
            frame.bottom() - content.bottom()};
}

} // namespace

QRect placeOver(QSize size, const QRect& over, const std::vector<QRect>& usable, const std::optional<QRect>& keepClear)
{
    QRect frame(QPoint(), size);
    frame.moveCenter(over.center());
    const QRect* area = holdingArea(over, usable);
    if (!area)
        return frame;
    frame = inside(frame, *area);
    if (!keepClear || !frame.intersects(*keepClear))
        return frame;

    const QRect& clear = *keepClear;
    std::optional<QRect> best;
    const auto consider = [&](QRect candidate) {
        candidate = inside(candidate, *area);
        if (!candidate.intersects(clear) && (!best || distance(frame, candidate) < distance(frame, *best)))
            best = candidate;
    };
    QRect beside = frame;
    beside.moveRight(clear.left() - 1);
    consider(beside);
    beside = frame;
    beside.moveLeft(clear.right() + 1);
    consider(beside);
    beside = frame;
    beside.moveBottom(clear.top() - 1);
    consider(beside);
    beside = frame;
    beside.moveTop(clear.bottom() + 1);
    consider(beside);
    return best.value_or(frame);
}

void placeWindowOver(QWidget& window, const QWidget* over, const QWidget* mainWindow, bool centreOnScreen)
{
    std::vector<QRect> usable;
    for (const QScreen* screen : QGuiApplication::screens())
        usable.push_back(screen->availableGeometry());
    // The window manager's decoration: the window's own once it shows, else,
    // for a window that has one, that of the main window.
    QMargins decoration;
    if (window.isVisible())
        decoration = decorationOf(window);
    else if (mainWindow && !window.windowFlags().testFlag(Qt::FramelessWindowHint))
        decoration = decorationOf(*mainWindow);
    std::optional<QRect> keepClear;
    if (mainWindow && mainWindow != &window && mainWindow->isVisible())
        keepClear = mainWindow->frameGeometry();
    QRect frameOver = window.geometry().marginsAdded(decoration);
    if (over)
        frameOver = over->frameGeometry();
    else if (centreOnScreen && window.screen())
        frameOver = window.screen()->availableGeometry();
    const QRect placed = placeOver(window.size().grownBy(decoration), frameOver, usable, keepClear);
    // The content's place: a window not shown yet has no frame to place.
    const bool resized = window.testAttribute(Qt::WA_Resized);
    window.setGeometry(QRect(placed.topLeft() + QPoint(decoration.left(), decoration.top()), window.size()));
    window.setAttribute(Qt::WA_Resized, resized);
}

bool dialogPlacement::eventFilter(QObject* watched, QEvent* event)
{
    // A dialog without a place of its own is about to be placed by the
    // toolkit (over its parent, or in the middle of its screen): placed here
    // that way first, it has a place of its own, which the toolkit keeps.
    if (event->type() == QEvent::Show) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog && dialog->isWindow() && !dialog->testAttribute(Qt::WA_Moved)) {
            const QWidget* parent = dialog->parentWidget();
            placeWindowOver(*dialog, parent ? parent->window() : nullptr, mainWindow_, true);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velloq
