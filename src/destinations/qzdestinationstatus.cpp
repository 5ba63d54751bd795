// The destination list's status clients: who is told, and when.
#include "destinations/qzdestinationlist.h"

#include "foundation/betastuff.h"
#include "platform/threads.h"

#include <algorithm>

namespace velloq {

void QZdestinationList::registerDestinationStatusClient(const QZdestinationStatusClientRef& client)
{
    try {
        clients.push_back(client);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZDestinationList:registerDestinationStatusClient");
    }
}

void QZdestinationList::unregisterDestinationStatusClient(const QZdestinationStatusClientRef& client)
{
    try {
        const auto registered = std::find(clients.begin(), clients.end(), client);
        if (registered != clients.end())
            clients.erase(registered);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZDestinationList:unregisterDestinationStatusClient");
    }
}

void QZdestinationList::notifyStatusClients(const std::string& name)
{
    try {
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
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZDestinationList.notifyStatusClients");
    }
}

void QZdestinationList::refreshStatusClients(const std::string& name)
{
    try {
        const std::vector<QZdestinationStatusClientRef> told = clients;
        for (const QZdestinationStatusClientRef& client : told) {
            client->destinationStatusRefresh(*this, name);
            yieldToOtherThreads();
        }
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZDestinationList:refreshStatusClients");
    }
}

} // namespace velloq
