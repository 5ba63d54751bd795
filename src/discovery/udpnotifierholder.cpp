#include "discovery/udpnotifierholder.h"

#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "transport/qznode.h"

namespace velloq {

UDPnotifierHolder::UDPnotifierHolder(QZnode& node)
    : node_(node)
    , restarter_([this] { start(); })
{
}

UDPnotifierHolder::~UDPnotifierHolder() = default;

void UDPnotifierHolder::start()
{
    restarter_.setMode(Timer::Off);
    if (!notifier_)
        notifier_ = std::make_unique<UDPnotifier>(this, node_);
}

void UDPnotifierHolder::stop()
{
    restarter_.setMode(Timer::Off);
    notifier_.reset();
}

void UDPnotifierHolder::sendGoodbye()
{
    if (notifier_)
        notifier_->sendGoodbye();
}

void UDPnotifierHolder::UDPerror(std::int32_t)
{
    betaStuff::reporting("QZserver.UDPerror", [&] {
        int delay = badLocalIPRestartSeconds;
        if (!node_.QZNbadLocalIP()) {
            ++errorCount_;
            delay = restartSeconds;
        }
        if (errorCount_ > maxErrorCount) {
            // The end of a run: no restart, and the next run starts below zero.
            errorCount_ = -1;
            return;
        }
        // The notifier that reported is closed; its event touches nothing after this call.
        stop();
        QZstuff::QZNlog(node_.log(), 6, "QZServer", "restarting UDPnotifier in " + std::to_string(delay) + " seconds");
        restarter_.setPeriod(delay * 1000);
        restarter_.setMode(Timer::Single);
    });
}

} // namespace velloq
