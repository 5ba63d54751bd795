#pragma once
// The application as the node's client: a peer that refused this node's
// name is told to the user once a run, and a peer's rename of this node
// becomes the user's name in the identity settings.
#include "app/appparts.h"
#include "transport/qznodeclient.h"

#include <string>

namespace velloq {

class appNodeClient : public QZnodeClient {
public:
    explicit appNodeClient(appParts& parts);

    // Tells the user, once a run, that another node runs under the same
    // name: the window asks for a new name, and a second one, whatever
    // address it names, would only ask again.
    void QZnodeClientNameInUse(const std::string& address) override;
    // A peer's rename moved this node to newName: the identity keeps it.
    void QZnodeClientOwnNameChanged(const std::string& newName) override;

private:
    appParts& parts;
    // The user was told this run.
    bool nameInUseTold = false;
};

} // namespace velloq
