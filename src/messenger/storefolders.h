#pragma once
// What the owner does with the store's folders: deletes messages (an
// undelivered one of a kind that goes back is returned for the cause, when
// one is given), a whole folder, or every finished message of a folder (0
// for all) older than some hours, unless the client vetoes it; and sets a
// message's status, which a queued outgoing message keeps until its
// deliveries change it.
#include "messages/returnreason.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloq {

class Deliveries;
class MailStore;
class QZmessengerClient;

class StoreFolders {
public:
    // Messages are deleted on the delivery road, which ends their sends.
    StoreFolders(MailStore& mailStore, QZmessengerClient* storeClient, Deliveries& deliveries);
    StoreFolders(const StoreFolders&) = delete;
    StoreFolders& operator=(const StoreFolders&) = delete;

    void deleteMessages(const std::vector<std::string>& ids, const std::optional<ReturnCause>& returnFor);
    void deleteFolder(std::int32_t folderID);
    void deleteMailOlderThan(std::int32_t hours, std::int32_t folderID);
    void setMessageStatus(const std::string& messageID, const std::string& status);

private:
    MailStore& store;
    QZmessengerClient* client;
    Deliveries& deliveryRoad;
};

} // namespace velloq
