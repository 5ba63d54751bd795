/*
 * The constructor captures window and field in guarded pointers, so giveBackFocus can run after
 * either was destroyed and then skips it.
 */
#include "app/alertowner.h"

#include <QApplication>

namespace velloq {

alertOwner::alertOwner()
    : window_(QApplication::activeWindow())
{
    if (window_)
        focus_ = window_->focusWidget();
}

void alertOwner::giveBackFocus() const
{
    if (!window_ || !window_->isVisible())
        return;
    window_->raise();
    window_->activateWindow();
    // A field since moved to another window is left alone.
    if (focus_ && focus_->window() == window_)
        focus_->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace velloq
