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

} // namespace velloq
