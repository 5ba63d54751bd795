/*
 * Arms a one-shot timer whose action calls back a weakly held client.
 */
#include "transport/starter.h"

#include "foundation/exceptionreporter.h"

namespace velloq {

starter::starter()
{
    setAction(betaStuff::atEdge("starter.action", [this] { Event_Action(); }));
}

void starter::start(std::int32_t delay, const std::shared_ptr<starterClient>& newClient)
{
    client = newClient;
    setPeriod(delay);
    setMode(Single);
}

void starter::Event_Action()
{
    // The lock keeps the client alive until starterGo returns, even if its owner lets go
    // meanwhile.
    const std::shared_ptr<starterClient> target = client.lock();
    if (target)
        target->starterGo();
}

} // namespace velloq
