#pragma once
// Node runners on a lab of their own (netlab.h): the nodes 198.18.0.11, .12
// and .13, each in a network namespace of its own on one bridge; the test
// skips, saying why, where namespaces cannot be made.
#include "discoveryfixture.h"
#include "netlab.h"

#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::discovery {

class LabTest : public DiscoveryTest {
protected:
    void SetUp() override
    {
        if (const std::string why = NetLab::unavailableReason(false); !why.empty())
            GTEST_SKIP() << why;
        lab = std::make_unique<NetLab>(scratch / "lab");
        for (int host : {11, 12, 13})
            ASSERT_GE(lab->addNode(host), 0) << lab->failure();
    }

    // The environment of a runner that holds password; none for no password.
    static std::vector<std::string> passwordEnvironment(const std::string& password)
    {
        if (password.empty())
            return {};
        return {"NODERUNNER_PASSWORD=" + password};
    }

    std::unique_ptr<NetLab> lab;
};

} // namespace velloq::testing::discovery
