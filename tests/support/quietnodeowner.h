#pragma once
// The owner of a running node whose events the test does not look at.
#include "node/nodeowner.h"

#include <string>

namespace velloq::testing {

class QuietNodeOwner : public NodeOwner {
public:
    void itemsArrived(const QZmessageRef&, const listRef&, const std::string&) override {}
    void mailCameBack(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void itemKept(const attachmentsStuff::keptItem&) override {}
    void nameInUse(const std::string&) override {}
    bool quitting() const override { return false; }
};

} // namespace velloq::testing
