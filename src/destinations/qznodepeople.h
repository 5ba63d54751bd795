#pragma once
// Who the local node is (QZnodeInfo: the own name, the subnet) and the
// people it knows, with the list's write path. The node implements it, and
// its connections and parts hold it; the windows read the people through
// the narrower face over it (windowpeople.h).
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
