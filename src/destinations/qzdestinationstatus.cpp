// The destination list's status clients: who is told, and when.
#include "destinations/qzdestinationlist.h"

#include "platform/threads.h"

#include <algorithm>

namespace velloq {

void QZdestinationList::registerDestinationStatusClient(const QZdestinationStatusClientRef& client)
{
    clients.push_back(client);
}

void QZdestinationList::unregisterDestinationStatusClient(const QZdestinationStatusClientRef& client)
{
    const auto registered = std::find(clients.begin(), clients.end(), client);
    if (registered != clients.end())
        clients.erase(registered);
}

void QZdestinationList::notifyStatusClients(const std::string& name)
{
    QZdestinationRef record = recordUnder(name);
    if (!record)
        return;
    // Every client hears the status of the moment the pass began, even
    // when the record changes while the pass yields.
    const std::string status = record->getStatus();
    // The clients of that moment too: one that registers or leaves
    // meanwhile changes the next pass, and a copy cannot be read past its end.
    const std::vector<QZdestinationStatusClientRef> told = clients;
    for (const QZdestinationStatusClientRef& client : told) {
        client->destinationStatusChanged(name, status);
        yieldToOtherThreads();
    }
}

void QZdestinationList::refreshStatusClients(const std::string& name)
{
    const std::vector<QZdestinationStatusClientRef> told = clients;
    for (const QZdestinationStatusClientRef& client : told) {
        client->destinationStatusRefresh(*this, name);
        yieldToOtherThreads();
    }
}

} // namespace velloq
