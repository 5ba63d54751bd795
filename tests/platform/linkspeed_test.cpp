// The link toward a peer, from the route and the interface's own account of
// its speed, read from a folder laid out as the kernel's interface folder.
#include "platform/linkspeed.h"

#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velloq {
namespace {

namespace fs = std::filesystem;

TEST(LinkSpeed, AnInterfaceTellsItsSpeedInMegabitsOrNothing)
{
    testing::ScratchFolder interfaces;
    const struct {
        const char* name;
        const char* speed;
        LinkSpeed expected;
    } cases[] = {
        {"eth0", "1000\n", LinkSpeed::known(1'000'000'000)},
        {"eth1", "10000", LinkSpeed::known(10'000'000'000)},
        {"fast0", "400000\n", LinkSpeed::known(400'000'000'000)},
        // A link that is down, or whose driver does not know.
        {"down0", "-1\n", LinkSpeed::unknown()},
        {"zero0", "0\n", LinkSpeed::unknown()},
        {"odd0", "1000 Mb/s\n", LinkSpeed::unknown()},
        {"empty0", "", LinkSpeed::unknown()},
        {"huge0", "99999999999999999999\n", LinkSpeed::unknown()},
        // Wi-Fi and most tunnels have no speed file at all.
        {"wlan0", nullptr, LinkSpeed::unknown()},
    };
    for (const auto& c : cases) {
        fs::create_directories(interfaces / c.name);
        if (c.speed)
            std::ofstream(interfaces / c.name / "speed") << c.speed;
    }
    for (const auto& c : cases)
        EXPECT_EQ(interfaceLink(interfaces.path(), c.name), c.expected) << c.name;
    // A name never leads out of the folder.
    std::ofstream(interfaces / "speed") << "1000\n";
    for (const char* name : {"", ".", "..", "eth0/..", "../speed"})
        EXPECT_EQ(interfaceLink(interfaces.path() / "eth0", name), LinkSpeed::unknown()) << name;
}

TEST(LinkSpeed, LoopbackIsTheSameMachineAndATextThatIsNoAddressIsUnknown)
{
    testing::ScratchFolder interfaces;
    for (const char* address : {"127.0.0.1", "127.0.0.2", "127.255.0.9"})
        EXPECT_EQ(linkToward(address, interfaces.path()), LinkSpeed::sameMachine()) << address;
    for (const char* address : {"", "bob", "127.0.0", "300.1.2.3", "::1"})
        EXPECT_EQ(linkToward(address, interfaces.path()), LinkSpeed::unknown()) << address;
}

TEST(LinkSpeed, TheSlowestOfSeveralLinksCountsAnUnknownOneAsSlowest)
{
    const LinkSpeed same = LinkSpeed::sameMachine(), unknown = LinkSpeed::unknown();
    const LinkSpeed slow = LinkSpeed::known(100'000'000), fast = LinkSpeed::known(10'000'000'000);
    const struct {
        LinkSpeed a, b, expected;
    } cases[] = {
        {same, same, same},       {same, fast, fast},       {fast, same, fast},
        {slow, fast, slow},       {fast, slow, slow},       {fast, unknown, unknown},
        {unknown, slow, unknown}, {same, unknown, unknown}, {unknown, same, unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a.slowest(c.b), c.expected) << static_cast<int>(c.a.kind) << " " << c.a.bitsPerSecond << ", "
                                                << static_cast<int>(c.b.kind) << " " << c.b.bitsPerSecond;
}

} // namespace
} // namespace velloq
