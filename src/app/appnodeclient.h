#pragma once
// The application as the node's client: a peer that refused this node's
// name is told to the user once per address, and a peer's rename of this
// node becomes the user's name in the identity settings.
#include "app/appparts.h"
#include "transport/qznodeclient.h"

#include <set>
#include <string>

namespace velloq {

class appNodeClient : public QZnodeClient {
public:
    explicit appNodeClient(appParts& parts);

    // Tells the user once per address that runs under the same name.
    void QZnodeClientNameInUse(const std::string& address) override;
    // A peer's rename moved this node to newName: the identity keeps it.
    void QZnodeClientOwnNameChanged(const std::string& newName) override;

private:
    appParts& parts;
    // The addresses under this node's name that the user was told of.
    std::set<std::string> nameInUseAt;
};

} // namespace velloq
