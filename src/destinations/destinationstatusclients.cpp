// Who is told of the people list's changes, and when.
#include "destinations/destinationstatusclients.h"

#include "platform/threads.h"

#include <algorithm>

namespace velloq {

DestinationStatusClients::DestinationStatusClients(QZdestinationList& heardList)
    : people(heardList)
{
}

void DestinationStatusClients::registerClient(const QZdestinationStatusClientRef& client)
{
    clients.push_back(client);
}

void DestinationStatusClients::unregisterClient(const QZdestinationStatusClientRef& client)
{
    const auto registered = std::find(clients.begin(), clients.end(), client);
    if (registered != clients.end())
        clients.erase(registered);
}

void DestinationStatusClients::notifyChanged(const std::string& name, const std::string& status)
{
    // The clients of the moment the pass began: one that registers or leaves
    // meanwhile changes the next pass, and a copy cannot be read past its end.
    const std::vector<QZdestinationStatusClientRef> told = clients;
    for (const QZdestinationStatusClientRef& client : told) {
        client->destinationStatusChanged(name, status);
        yieldToOtherThreads();
    }
}

void DestinationStatusClients::refresh(const std::string& name)
{
    const std::vector<QZdestinationStatusClientRef> told = clients;
    for (const QZdestinationStatusClientRef& client : told) {
        client->destinationStatusRefresh(people, name);
        yieldToOtherThreads();
    }
}

} // namespace velloq
