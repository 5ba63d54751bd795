#pragma once
// The Qt side of parking: the strip a parked window shows.
#include <QColor>
#include <QWidget>

#include <functional>

namespace velloq {

// The parked window's strip: one rectangle in the home colour. Files dragged
// over it are reported, so the window can come out, and never dropped on it.
class EdgeStrip : public QWidget {
public:
    explicit EdgeStrip(QWidget* parent = nullptr);
    void setHomeColor(const QColor& colour);
    QColor homeColor() const { return colour; }
    void setDragEntered(std::function<void()> action) { dragEntered = std::move(action); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;

private:
    QColor colour = Qt::black;
    std::function<void()> dragEntered;
};

} // namespace velloq
