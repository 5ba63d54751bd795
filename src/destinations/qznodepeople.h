#pragma once
// What the windows read of the local node: who it is (QZnodeInfo: the own
// name, the subnet) and the people it knows. The node implements it; a
// window that shows or edits the people holds this face, not the node.
#include "messages/qznodeinfo.h"

#include <memory>

namespace velloq {

class QZdestinationList;

class QZnodePeople : public QZnodeInfo {
public:
    // The known people by name; nullptr after close. A copy, so that a call
    // of the list that yields to other threads keeps it while the node closes.
    virtual std::shared_ptr<QZdestinationList> destinations() const = 0;
};

} // namespace velloq
