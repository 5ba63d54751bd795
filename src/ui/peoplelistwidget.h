#pragma once
// The people list on the screen: a thin widget over a destsListBox that
// draws each row as the people list colours it and passes the pointer to it.
// Names come from the network and are drawn as plain text, never as markup.
#include "ui/peoplelist.h"
#include "ui/selectablelistbox.h"

#include <QAbstractScrollArea>

namespace velloq {

class peopleListWidget : public QAbstractScrollArea {
public:
    // The list box and the look outlive the widget. The widget takes the
    // list box's `changed` to redraw.
    peopleListWidget(destsListBox& list, peopleList& look, QWidget* parent = nullptr);
    ~peopleListWidget() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The height the rows are drawn with: the list's text height.
    int rowHeight() const;
    void listChanged();
    // The pointer or a drag came in: the whole list is drawn anew and takes the focus.
    void entered();

    destsListBox& list_;
    peopleList& look_;
};

} // namespace velloq
