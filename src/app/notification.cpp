#include "app/notification.h"

#include "foundation/betastuff.h"

namespace velloq {

notification::notification(std::shared_ptr<dockMarker> marker) : marker_(std::move(marker))
{
    start();
}

notification::~notification()
{
    stop();
}

void notification::start()
{
    try {
        installed_ = marker_ && marker_->install();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "notification:start");
    }
}

void notification::stop()
{
    try {
        if (!installed_)
            return;
        installed_ = false;
        marker_->remove();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "notification:stop");
    }
}

void iconNotifier::notifyWithIcon()
{
    try {
        if (!notify && inBackground)
            notify = std::make_shared<notification>(marker_);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "app.notifyWithIcon");
    }
}

void iconNotifier::doActivate()
{
    try {
        inBackground = false;
        release();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "app.doActivate");
    }
}

} // namespace velloq
