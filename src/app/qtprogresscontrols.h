/*
 * Passes the calls of the progress interfaces on to Qt widgets that these classes do not own. The
 * QPointers turn null when Qt deletes a widget, so a control may outlive it: setters then do
 * nothing and getters answer 0 or false.
 */
#pragma once
// The progress bar and its caption as Qt widgets show them.
#include "app/progressbars.h"

#include <QPointer>
#include <QProgressBar>
#include <QWidget>

namespace velloq {

class QtProgressBarControl : public progressBarControl {
public:
    explicit QtProgressBarControl(QProgressBar* bar)
        : bar_(bar)
    {
    }
    std::int32_t width() const override { return bar_ ? bar_->width() : 0; }
    std::int32_t maximum() const override { return bar_ ? bar_->maximum() : 0; }
    void setMaximum(std::int32_t maximum) override
    {
        // The minimum is always 0; a maximum of 0 as well makes Qt show a busy indicator.
        if (bar_)
            bar_->setRange(0, maximum);
    }
    std::int32_t value() const override { return bar_ ? bar_->value() : 0; }
    void setValue(std::int32_t value) override
    {
        if (bar_)
            bar_->setValue(value);
    }
    // Qt also answers false while a parent is hidden, even after setVisible(true).
    bool visible() const override { return bar_ && bar_->isVisible(); }
    void setVisible(bool visible) override
    {
        if (bar_)
            bar_->setVisible(visible);
    }

private:
    QPointer<QProgressBar> bar_;
};

class QtVisibleControl : public visibleControl {
public:
    explicit QtVisibleControl(QWidget* widget)
        : widget_(widget)
    {
    }
    void setVisible(bool visible) override
    {
        if (widget_)
            widget_->setVisible(visible);
    }

private:
    QPointer<QWidget> widget_;
};

} // namespace velloq
