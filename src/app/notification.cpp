/*
 * Ties the icon's mark to an object's lifetime: notifyWithIcon makes the object, release drops it,
 * and its destructor takes the mark away.
 */
#include "app/notification.h"

namespace velloq {

notification::notification(std::shared_ptr<dockMarker> marker)
    : marker_(std::move(marker))
{
    start();
}

notification::~notification()
{
    stop();
}

void notification::start()
{
    installed_ = marker_ && marker_->install();
}

void notification::stop()
{
    if (!installed_)
        return;
    // Cleared first, so a repeated stop removes nothing.
    installed_ = false;
    marker_->remove();
}

void iconNotifier::notifyWithIcon()
{
    if (!notify && inBackground)
        notify = std::make_shared<notification>(marker_);
}

void iconNotifier::doActivate()
{
    inBackground = false;
    release();
}

} // namespace velloq
