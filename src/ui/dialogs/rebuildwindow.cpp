/*
 * Shows a turning wheel during the repair and brings the window back if it has gone meanwhile.
 * rebuildWindowShown sends show and turnWheel through accessor, which makes a window when window_
 * is null. A closed window deletes itself, and its destroyed signal clears window_, so the next
 * call makes another.
 */
#include "ui/dialogs/rebuildwindow.h"

#include "ui/controls/fixedcontrols.h"

#include <QPainter>

#include <cmath>

namespace velloq {

progressWheel::progressWheel(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
}

void progressWheel::step()
{
    position_ = (position_ + 1) % spokes;
    // repaint draws before it returns; update would wait for the event loop, which a busy caller
    // may not reach between two steps.
    repaint();
}

void progressWheel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // For the 16 by 16 wheel, outer is 16 / 2 - 1 = 7 and inner is 3.5; the pixel taken off leaves
    // room for half the pen's width.
    const double outer = std::min(width(), height()) / 2.0 - 1;
    const double inner = outer / 2.0;
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // The spokes behind the dark one fade, so the wheel seems to turn.
        const int behind = (position_ - spoke + spokes) % spokes;
        // With position_ at 2, spoke 2 has behind 0 and grey 60, spoke 1 has 1 and 82, and spoke 3
        // has 7 and 214, the lightest.
        painter.setPen(QPen(QColor::fromHsv(0, 0, 60 + behind * 22), 2, Qt::SolidLine, Qt::RoundCap));
        // Spoke 0 points up and the numbers run clockwise, as y grows downwards: spoke 2 is a
        // quarter turn on and points right.
        const double angle = 2 * M_PI * spoke / spokes;
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * inner, centre + direction * outer);
    }
}

windowRebuild::windowRebuild()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Rebuilding Messages"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint);
    setFixedSize(300, 129);

    ProgressWheel1 = new progressWheel(this);
    ProgressWheel1->setGeometry(155, 73, 16, 16);
    // The text ends 20 pixels inside the right edge, as the canvas starts 20
    // pixels inside the left one.
    staticText(*this, QStringLiteral("Rebuilding your \nVelloq! messages...."), 111, 14, 169, 47, 13, true);
    auto* Canvas1 = new QWidget(this);
    Canvas1->setGeometry(20, 14, 79, 73);
}

rebuildWindowShown::~rebuildWindowShown()
{
    close();
}

windowRebuild* rebuildWindowShown::window() const
{
    return window_;
}

windowRebuild& rebuildWindowShown::accessor()
{
    if (!window_) {
        window_ = new windowRebuild;
        destroyed_ = QObject::connect(window_, &QObject::destroyed, [this] { window_ = nullptr; });
        window_->show();
    }
    return *window_;
}

void rebuildWindowShown::show()
{
    accessor().show();
}

void rebuildWindowShown::turnWheel()
{
    accessor().ProgressWheel1->step();
}

void rebuildWindowShown::close()
{
    if (!window_)
        return;
    // The connection holds this object's address, and the window is deleted later, from the event
    // loop. Left connected, the signal could reach an object already destroyed or clear the
    // pointer to a newer window.
    QObject::disconnect(destroyed_);
    windowRebuild* closing = window_;
    window_ = nullptr;
    closing->close();
}

} // namespace velloq
