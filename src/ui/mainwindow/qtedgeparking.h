#pragma once
// The Qt side of parking and fading: a widget's frame as the parking logic
// reads and sets it, its opacity, and the strip a parked window shows.
#include "settings/windowstate.h"
#include "ui/mainwindow/windowfading.h"

#include <QColor>
#include <QWidget>

#include <functional>

namespace velloq {

// A top-level widget's content area (geometry()) in global pixels.
class QtWidgetFrame : public StateWindow {
public:
    explicit QtWidgetFrame(QWidget& widget) : widget(widget) {}
    std::int32_t left() const override { return widget.geometry().left(); }
    std::int32_t top() const override { return widget.geometry().top(); }
    std::int32_t width() const override { return widget.geometry().width(); }
    std::int32_t height() const override { return widget.geometry().height(); }
    std::int32_t minWidth() const override { return widget.minimumWidth(); }
    std::int32_t minHeight() const override { return widget.minimumHeight(); }
    bool visible() const override { return widget.isVisible(); }
    void setLeft(std::int32_t left) override;
    void setTop(std::int32_t top) override;
    void setWidth(std::int32_t width) override;
    void setHeight(std::int32_t height) override;
    void setVisible(bool visible) override { widget.setVisible(visible); }

private:
    QWidget& widget;
};

// Sets a widget's window opacity and passes the fade reports on.
class QtTransparentWidget : public transparentWindow {
public:
    QtTransparentWidget(QWidget& widget, std::function<void(std::int32_t)> onFadingDone)
        : widget(widget), onFadingDone(std::move(onFadingDone))
    {
    }
    void setTransparencyOpacity(float opacity) override { widget.setWindowOpacity(opacity); }
    void fadingDone(std::int32_t direction) override
    {
        if (onFadingDone)
            onFadingDone(direction);
    }

private:
    QWidget& widget;
    std::function<void(std::int32_t)> onFadingDone;
};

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
