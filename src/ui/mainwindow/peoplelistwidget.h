#pragma once
// The people list on the screen: a thin widget over a destsListBox that
// draws each row as the people list colours it and passes the pointer to it.
// Names come from the network and are drawn as plain text, never as markup.
// A name too long for the list ends in "…", and the pointer resting on its
// row shows it whole.
#include "ui/listboxes/selectablelistbox.h"
#include "ui/mainwindow/mainwindowsending.h"
#include "ui/mainwindow/peoplelistlook.h"
#include "ui/mainwindow/peoplerowtip.h"

#include <QAbstractScrollArea>

#include <cstdint>
#include <functional>
#include <vector>

namespace velloq {

class peopleListWidget : public QAbstractScrollArea {
public:
    // The list box and the look outlive the widget. The widget takes the
    // list box's `changed` to redraw.
    peopleListWidget(destsListBox& list, peopleListLook& look, QWidget* parent = nullptr);
    ~peopleListWidget() override;

    // A press on a row (the row's number); nothing for one below the last row.
    std::function<void(std::int32_t row)> cellClick;
    // A drop, with the row under the drop position (-1 below the last row).
    std::function<void(const std::vector<dragItem>& drag, std::int32_t row)> dropObject;

    // The row's name as drawn: cut short with "…" when it is wider than the
    // room the row leaves it.
    QString shownName(std::int32_t row) const;
    // What the pointer resting on the row tells.
    peopleRowTip tipFor(std::int32_t row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    // Tool tips: the tip of the row under the pointer.
    bool viewportEvent(QEvent* event) override;

private:
    // The height the rows are drawn with: the list's text height.
    int rowHeight() const;
    // Where the row's name starts: after its picture, if it has one.
    int nameLeft(std::int32_t row) const;
    // The name as the list holds it.
    QString fullName(std::int32_t row) const;
    void listChanged();
    // The pointer or a drag came in: the whole list is drawn anew and takes the focus.
    void entered();

    destsListBox& list_;
    peopleListLook& look_;
};

} // namespace velloq
