#pragma once
// The objects registered with the people list to hear of its changes
// (qzdestinationstatusclient.h). Each pass tells the clients registered when
// it began, in registration order, yielding after each; a client registered
// twice is told twice.
#include "destinations/qzdestinationstatusclient.h"

#include <string>
#include <vector>

namespace velloq {

class QZdestinationList;

class DestinationStatusClients {
public:
    // The clients of heardList, which outlives them.
    explicit DestinationStatusClients(QZdestinationList& heardList);

    // The client stays alive while registered.
    void registerClient(const QZdestinationStatusClientRef& client);
    // Drops the first registration of this very client.
    void unregisterClient(const QZdestinationStatusClientRef& client);
    // destinationStatusRefresh(the list, name), name passed as given.
    void refresh(const std::string& name);
    // destinationStatusChanged(name, status): every client hears the status
    // of the moment the pass began, even when the record changes while the
    // pass yields.
    void notifyChanged(const std::string& name, const std::string& status);

private:
    QZdestinationList& people;
    std::vector<QZdestinationStatusClientRef> clients;
};

} // namespace velloq
