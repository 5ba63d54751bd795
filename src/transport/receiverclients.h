#pragma once
// Who takes the arriving messages of each type: one receiver per type,
// compared ignoring case; a later registration for a type replaces the
// earlier one. The receivers outlive the node.
#include "platform/text.h"

#include <map>
#include <string>

namespace velloq {

class QZreceiverClient;

class ReceiverClients {
public:
    void registerReceiverClient(QZreceiverClient* client, const std::string& type)
    {
        receiveClients[text::fold(type)] = client;
    }
    // The receiver of the type; nullptr when nobody takes it.
    QZreceiverClient* receiverOf(const std::string& type) const
    {
        const auto receiver = receiveClients.find(text::fold(type));
        return receiver == receiveClients.end() ? nullptr : receiver->second;
    }

private:
    // Keyed by the folded type.
    std::map<std::string, QZreceiverClient*> receiveClients;
};

} // namespace velloq
