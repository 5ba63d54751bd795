#pragma once
// The window "Rebuilding Messages" that shows while the messenger repairs
// its message store: a short text and a wheel that turns one step after
// each stored file the repair has checked. It has no buttons; the repair
// shows it, turns its wheel and closes it.
#include "messenger/qzrebuildwindow.h"

#include <QWidget>

namespace velloq {

// An indeterminate progress wheel: spokes around a centre, one of them
// dark, moved one spoke on by each step.
class progressWheel : public QWidget {
public:
    static constexpr int spokes = 8;

    explicit progressWheel(QWidget* parent);
    // Moves the dark spoke on and draws the wheel at once.
    void step();
    int position() const { return position_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int position_ = 0;
};

class windowRebuild : public QWidget {
public:
    windowRebuild();
    progressWheel* ProgressWheel1;
};

// The rebuild window as the messenger reaches it. The window is made when
// the repair begins, made again when the user closed it while the repair
// runs, and closed (and destroyed) when the repair ends.
class rebuildWindowShown : public QZrebuildWindow {
public:
    ~rebuildWindowShown() override;
    void show() override;
    void turnWheel() override;
    void close() override;

    // The window on screen, or nullptr.
    windowRebuild* window() const;

private:
    windowRebuild& accessor();

    windowRebuild* window_ = nullptr;
    QMetaObject::Connection destroyed_;
};

} // namespace velloq
