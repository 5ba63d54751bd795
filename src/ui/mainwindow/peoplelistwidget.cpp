/*
 * Draws the visible rows of a destsListBox and turns mouse, drag and tooltip events into calls on
 * the look and the two callbacks. The scroll position is held twice, by the list box and by the
 * vertical scroll bar, in rows rather than pixels. listChanged() fits both to the row count and
 * the viewport height, and scrollContentsBy() copies the bar's value back to the list box.
 * Painting starts at the list box's position, while the look turns a pointer height into a row for
 * presses, drops and tips.
 */
#include "ui/mainwindow/peoplelistwidget.h"

#include "ui/mainwindow/qtdragitems.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace velloq {

namespace {

QColor qtColor(Color color)
{
    return QColor(color.red, color.green, color.blue);
}

} // namespace

peopleListWidget::peopleListWidget(destsListBox& list, peopleListLook& look, QWidget* parent)
    : QAbstractScrollArea(parent)
    , list_(list)
    , look_(look)
{
    // Names are cut to the viewport's width in shownName(), so there is nothing to scroll sideways
    // to.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, Qt reports pointer moves only while a button is held, and the highlight
    // could not follow the pointer.
    viewport()->setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    list_.changed = [this] { listChanged(); };
    listChanged();
}

peopleListWidget::~peopleListWidget()
{
    // The callback captures this, and the list box outlives the widget.
    list_.changed = nullptr;
}

int peopleListWidget::rowHeight() const
{
    // A look height of 0 used as it stands would divide by zero in listChanged() and keep the loop
    // in paintEvent() from advancing.
    return look_.userListRowHeight > 0 ? look_.userListRowHeight : fontMetrics().height();
}

void peopleListWidget::listChanged()
{
    // Whole rows only, and at least 1 for a very low viewport. With 30 rows of 20 pixels in 200
    // pixels, 10 are visible and last is 20, so a position of 25 becomes 20.
    const int visibleRows = std::max(viewport()->height() / rowHeight(), 1);
    const int last = std::max(list_.rowCount() - visibleRows, 0);
    const int first = std::clamp(list_.scrollPosition(), 0, last);
    verticalScrollBar()->setRange(0, last);
    verticalScrollBar()->setPageStep(visibleRows);
    verticalScrollBar()->setValue(first);
    list_.setScrollPosition(first);
    viewport()->update();
}

int peopleListWidget::nameLeft(std::int32_t row) const
{
    const std::shared_ptr<QImage> picture = list_.rowPicture(row);
    return picture ? picture->width() + 2 : 0;
}

QString peopleListWidget::fullName(std::int32_t row) const
{
    return QString::fromStdString(list_.cell(row, QZdestsListBoxHandler::kColumnUser));
}

QString peopleListWidget::shownName(std::int32_t row) const
{
    // A picture wider than the viewport would leave a negative width, hence the 0.
    return viewport()->fontMetrics().elidedText(fullName(row), Qt::ElideRight,
                                                std::max(viewport()->width() - nameLeft(row), 0));
}

peopleRowTip peopleListWidget::tipFor(std::int32_t row) const
{
    peopleRowTip tip;
    // rowAt() gives -1 below the last row; the empty tip then shows no tooltip.
    if (row < 0 || row >= list_.rowCount())
        return tip;
    // Compared with the text as drawn, so the same name may gain or lose this line when the list's
    // width changes.
    if (shownName(row) != fullName(row))
        tip.cutName = fullName(row).toStdString();
    tip.note = look_.rowTip(row);
    return tip;
}

void peopleListWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int height = rowHeight();
    const int width = viewport()->width();
    const int ascent = painter.fontMetrics().ascent();
    // With position 3 and rows of 20 pixels, row 3 is drawn at y 0 and row 5 at y 40. The loop
    // runs to the bottom of the viewport, so a partly visible row and the stripes below the last
    // name are drawn too.
    for (int y = 0, row = list_.scrollPosition(); y < viewport()->height(); y += height, ++row) {
        painter.fillRect(0, y, width, height, qtColor(peopleListLook::rowBackground(row)));
        if (row >= list_.rowCount())
            continue;
        if (list_.selected(row))
            painter.fillRect(0, y, width, height, palette().color(QPalette::Highlight));
        if (const std::shared_ptr<QImage> picture = list_.rowPicture(row))
            painter.drawImage(QPoint(0, y + (height - picture->height()) / 2), *picture);
        painter.setPen(qtColor(look_.textColor(row)));
        // drawText with a point takes the text as it stands: no markup.
        painter.drawText(QPoint(nameLeft(row), y + ascent), shownName(row));
    }
}

void peopleListWidget::mouseMoveEvent(QMouseEvent* event)
{
    look_.dests_lb_MouseMove(event->position().toPoint().x(), event->position().toPoint().y());
}

void peopleListWidget::mousePressEvent(QMouseEvent* event)
{
    look_.dests_lb_MouseDown();
    // Worked out from the press itself, so it holds even when no pointer move came before.
    const std::int32_t row = look_.rowAt(event->position().toPoint().y());
    if (cellClick && row >= 0)
        cellClick(row);
    QAbstractScrollArea::mousePressEvent(event);
}

void peopleListWidget::entered()
{
    viewport()->update();
    setFocus();
}

void peopleListWidget::enterEvent(QEnterEvent* event)
{
    entered();
    QAbstractScrollArea::enterEvent(event);
}

void peopleListWidget::leaveEvent(QEvent* event)
{
    look_.dests_lb_MouseExit();
    QAbstractScrollArea::leaveEvent(event);
}

void peopleListWidget::dragEnterEvent(QDragEnterEvent* event)
{
    entered();
    // Files of any type, and text.
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText())
        event->acceptProposedAction();
}

void peopleListWidget::dropEvent(QDropEvent* event)
{
    // A copy, whatever the source proposed: a move would have it delete what was dropped.
    event->setDropAction(Qt::CopyAction);
    // Not acceptProposedAction(), which would put the source's action back in place of the copy.
    event->accept();
    // No pointer moves arrive during a drag: the drop position names the row.
    if (dropObject)
        dropObject(dragItemsFrom(*event->mimeData()), look_.rowAt(event->position().toPoint().y()));
}

// The offsets are not needed: the bar already holds the new first row, and everything is painted
// again instead of shifting pixels.
void peopleListWidget::scrollContentsBy(int, int)
{
    list_.setScrollPosition(verticalScrollBar()->value());
    viewport()->update();
}

bool peopleListWidget::viewportEvent(QEvent* event)
{
    // The base class hands the viewport's other events to the handlers above, so they must reach
    // it.
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = tipFor(look_.rowAt(help->pos().y())).text();
    if (text.isEmpty()) {
        // Takes away a tip still showing from a row the pointer has left.
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text, viewport());
    }
    return true;
}

void peopleListWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes how many rows fit, and with it the scroll range.
    listChanged();
}

} // namespace velloq
