#pragma once
// What the node tells its owner, the application.
#include <string>

namespace velloq {

class QZnodeClient {
public:
    virtual ~QZnodeClient() = default;
    // A peer refused this node's name: another node at address runs under
    // it. The owner tells its user and asks for another name.
    virtual void QZnodeClientNameInUse(const std::string& address) { (void)address; }
    // A peer renamed this node's own entry: the node is now newName, and the
    // owner keeps it as the user's name.
    virtual void QZnodeClientOwnNameChanged(const std::string& newName) { (void)newName; }
};

} // namespace velloq
