#pragma once
// What the destination list tells the objects that registered with it: one
// person's availability changed, or the list changed as a whole.
#include <memory>
#include <string>

namespace velloq {

class QZdestinationList;

class QZdestinationStatusClient {
public:
    virtual ~QZdestinationStatusClient() = default;
    // status is "1" when the person's transport is marked available, "2" otherwise.
    virtual void destinationStatusChanged(const std::string& name, const std::string& status) = 0;
    // name is empty, or the name of a person just added.
    virtual void destinationStatusRefresh(QZdestinationList& list, const std::string& name) = 0;
};

using QZdestinationStatusClientRef = std::shared_ptr<QZdestinationStatusClient>;

} // namespace velloq
