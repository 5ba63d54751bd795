#pragma once
// The desktop form of a window that remembers where it was: a Qt widget
// whose frame is the saved state's frame (the client area, in global
// coordinates), and whose move and resize events record the state.
// Subclasses set ignoreSize if they want it, build their contents, then
// call initWinStates.
#include "settings/windowstatewindow.h"

#include <QWidget>

namespace velloq {

class winStateWidget : public QWidget, public winStateWindow {
public:
    explicit winStateWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    std::int32_t left() const override;
    std::int32_t top() const override;
    std::int32_t width() const override;
    std::int32_t height() const override;
    std::int32_t minWidth() const override;
    std::int32_t minHeight() const override;
    bool visible() const override;
    void setLeft(std::int32_t left) override;
    void setTop(std::int32_t top) override;
    void setWidth(std::int32_t width) override;
    void setHeight(std::int32_t height) override;
    // Both QWidget's and the state's: shows or hides the window.
    void setVisible(bool visible) override;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace velloq
