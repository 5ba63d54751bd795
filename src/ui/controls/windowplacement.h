#pragma once
// Where a window that places itself goes: centred over another window, or
// where the toolkit put it, then wholly onto the usable area of the screen
// that holds it, then out from under the main window, which stays in front
// of every other window. All frames are outer frames, the window manager's
// decoration included.
//
// dialogPlacement applies this to every dialog that the toolkit would place
// (over its parent, or in the middle of its screen) as it shows; a dialog
// that was given a place of its own keeps it.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>
#include <vector>

namespace velloq {

// The frame of the given size centred over `over`, moved wholly onto the
// usable area (of those given) that holds the centre of `over` (else the
// one it overlaps most, else the first), and then, when it lies on
// keepClear and the area has room beside keepClear, moved the shortest way
// to lie beside it. A frame larger than its area stands at the area's top
// left.
QRect placeOver(QSize frame, const QRect& over, const std::vector<QRect>& usable,
                const std::optional<QRect>& keepClear);

// Moves the window (not shown yet, or shown) to its place over `over` (none:
// the middle of its screen when centreOnScreen, else where it stands), on the
// screens of the desktop and clear of mainWindow.
void placeWindowOver(QWidget& window, const QWidget* over, const QWidget* mainWindow, bool centreOnScreen = false);

class dialogPlacement : public QObject {
public:
    explicit dialogPlacement(QWidget* mainWindow)
        : mainWindow_(mainWindow)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> mainWindow_;
};

} // namespace velloq
