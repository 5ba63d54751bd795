/*
 * Checks which ports, addresses and address ranges the validators accept, and what the user is
 * told about a refusal. Each test makes a RecordingApplication before it calls a validator and
 * then reads the alerts collected there. With the validators' flag off, a refusal is silent and
 * that list stays empty.
 */
#include "discovery/iputilities.h"
#include "support/recordingapplication.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

using testing::RecordingApplication;
using namespace IPutilities;

TEST(IPutilities, PortMustLieAboveTheSystemPorts)
{
    RecordingApplication app;
    // Both ends belong to the range, so each is tried with its outer neighbour: 1023 and 1024,
    // 65535 and 65536.
    for (const auto& [port, valid] :
         {std::pair{1023, false}, {1024, true}, {65535, true}, {65536, false}, {0, false}, {-1, false}})
        EXPECT_EQ(IPutilsValidatePort(port, false), valid) << port;
    EXPECT_TRUE(app.alerts.empty());

    EXPECT_FALSE(IPutilsValidatePort(80, true));
    ASSERT_EQ(app.alerts.size(), 1u);
    EXPECT_EQ(app.alerts[0].kind, 2);
    EXPECT_EQ(app.alerts[0].message, "Invalid Port Number");
    EXPECT_EQ(app.alerts[0].explanation, "The port number must be between 1024 and 65535, inclusive.");
}

TEST(IPutilities, AddressNeedsFourNumbersBelow256)
{
    RecordingApplication app;
    // Four numbers below 256 within the text are enough: leading zeros, a fifth number and words
    // around them pass. The very long number must be refused, not wrap round to a small one.
    for (const auto& [address, valid] : {std::pair{"192.168.1.255", true},
                                         {"192.168.1.256", false},
                                         {"300.1.1.1", false},
                                         {"10.1.1", false},
                                         {"010.001.001.001", true},
                                         {"10.1.1.1.5", true},
                                         {"host 10.1.1.1 x", true},
                                         {"1.1.1.99999999999999999999999", false},
                                         {"", false}})
        EXPECT_EQ(IPutilsValidateIPAddress(address, false), valid) << address;
    EXPECT_TRUE(app.alerts.empty());

    EXPECT_FALSE(IPutilsValidateIPAddress("1.2.3", true));
    ASSERT_EQ(app.alerts.size(), 1u);
    EXPECT_EQ(app.alerts[0].message, "Invalid IP address");
    EXPECT_EQ(app.alerts[0].explanation, "IP addresses consist of four numbers separated by dots, e.g. 192.168.1.1");
}

TEST(IPutilities, RangeSetsItsOutputsAndRefusesEndsOutOfBounds)
{
    struct Case {
        const char* end;
        bool valid;
        const char* alert;
    };
    // The start is 10, so an end of 5 is refused for lying before it, while 10 itself passes. A
    // null alert means none may appear; an empty one means an alert is due whose wording is not
    // checked.
    for (const Case& c : {Case{"", true, nullptr}, Case{"10", true, nullptr}, Case{"255", true, nullptr},
                          Case{"5", false, ""}, Case{"256", false, "The IP range number must be between 0 and 255"},
                          Case{"-1", false, "The IP range number must be between 0 and 255"}}) {
        RecordingApplication app;
        std::string prefix = "unset";
        std::int32_t first = -7;
        EXPECT_EQ(IPutilsValidateIPrange("192.168.1.10", c.end, true, prefix, first), c.valid) << c.end;
        // Both outputs come from the start address, so they are set even when the end is refused.
        EXPECT_EQ(prefix, "192.168.1.");
        EXPECT_EQ(first, 10);
        if (!c.alert) {
            EXPECT_TRUE(app.alerts.empty()) << c.end;
            continue;
        }
        ASSERT_EQ(app.alerts.size(), 1u) << c.end;
        EXPECT_EQ(app.alerts[0].kind, 2);
        if (*c.alert) {
            EXPECT_EQ(app.alerts[0].message, c.alert);
        }
    }

    RecordingApplication app;
    std::string prefix = "unset";
    std::int32_t first = -7;
    // With no address to split, the outputs keep their old values, and no alert appears although
    // the flag is on.
    EXPECT_FALSE(IPutilsValidateIPrange("no address", "", true, prefix, first));
    EXPECT_EQ(prefix, "unset");
    EXPECT_EQ(first, -7);
    EXPECT_FALSE(IPutilsValidateIPrange("10.0.0.9", "3", false, prefix, first));
    EXPECT_TRUE(app.alerts.empty());
}

} // namespace
} // namespace velloq
