/*
 * Checks how addresses make endpoints and print themselves, and how IPv4 text is parsed, compared
 * under a mask and matched to an interface's mask. The tests share no state. Parsing and subnet
 * comparison work on fixed text, while the last test reads the interfaces of the machine it runs
 * on and so needs a loopback interface.
 */
#include "destinations/tcpipdestinfo.h"
#include "platform/ipv4address.h"
#include "platform/subnet.h"
#include "transport/kw5endpoint.h"
#include "transport/tcpipaddress.h"

#include <gtest/gtest.h>

using namespace velloq;

namespace {

TEST(Addresses, OnlyATcpAddressMakesEndpoints)
{
    QZaddress plain;
    EXPECT_EQ(plain.makeEndpoint(nullptr, 1024, 64000, nullptr), nullptr);

    TCPIPaddress address("127.0.0.2", 3548, "127.0.0.3");
    EXPECT_EQ(address.name, "");
    // Held weakly so that the test itself does not keep the first endpoint alive; a strong
    // reference here would make the expiry check below fail.
    std::weak_ptr<endpoint> first = address.makeEndpoint(nullptr, 1024, 64000, nullptr);
    const endpointRef second = address.makeEndpoint(nullptr, 2048, 2048, nullptr);
    // The address keeps only its last endpoint; the first lived as long as
    // its caller kept it.
    EXPECT_EQ(address.e, second);
    EXPECT_TRUE(first.expired());
    EXPECT_NE(std::dynamic_pointer_cast<KW5endpoint>(second), nullptr);
    EXPECT_EQ(second->getAddress(), "127.0.0.2");

    TCPIPaddress empty("", 3548);
    EXPECT_EQ(empty.makeEndpoint(nullptr, 1024, 64000, nullptr)->getAddress(), "");
}

TEST(Addresses, DestinationInformationStartsUnknown)
{
    const std::shared_ptr<QZdestInfo> info = std::make_shared<TCPIPdestInfo>();
    EXPECT_FALSE(info->available);
    EXPECT_EQ(info->getPrintableAddress(), "");
    // Set through the derived type but read back through the base pointer, so the text has to come
    // from the override.
    std::static_pointer_cast<TCPIPdestInfo>(info)->ipAddr = "192.168.1.5";
    EXPECT_EQ(info->getPrintableAddress(), "192.168.1.5");
    EXPECT_EQ(QZdestInfo().getPrintableAddress(), "");
}

TEST(Addresses, OnlyDottedDecimalIsAnAddress)
{
    // The first group is the highest byte: 192, 168, 1 and 5 are C0, A8, 01 and 05 in hexadecimal.
    EXPECT_EQ(ipv4::parse("192.168.1.5"), 0xC0A80105u);
    EXPECT_EQ(ipv4::parse("0.0.0.0"), 0u);
    EXPECT_EQ(ipv4::parse("255.255.255.255"), 0xFFFFFFFFu);
    for (const char* bad : {"", "myhost", "192.168.1", "192.168.1.5.", "192.168.1.256", "192.168..5", " 192.168.1.5",
                            "192.168.1.5 ", "1234.1.1.1", "-1.2.3.4", "1.2.3.4x", "0x7f.0.0.1"})
        EXPECT_FALSE(ipv4::parse(bad)) << bad;
    EXPECT_EQ(ipv4::toText(0xC0A80105u), "192.168.1.5");
}

TEST(Addresses, TheSubnetTestComparesBitsUnderTheMask)
{
    struct Case {
        const char* first;
        const char* second;
        const char* mask;
        bool same;
    };
    const Case cases[] = {
        {"192.168.1.77", "192.168.1.5", "255.255.255.0", true},
        // The texts begin alike, the third groups differ.
        {"192.168.10.5", "192.168.1.5", "255.255.255.0", false},
        {"192.168.1.50", "192.168.1.5", "255.255.255.0", true},
        {"192.168.77.1", "192.168.1.5", "255.255.0.0", true},
        // A mask that ends inside a group is followed bit by bit: a /22
        // holds 192.168.0.0 to 192.168.3.255.
        {"192.168.2.9", "192.168.1.5", "255.255.252.0", true},
        {"192.168.4.9", "192.168.1.5", "255.255.252.0", false},
        {"192.168.1.14", "192.168.1.5", "255.255.255.240", true},
        {"192.168.1.16", "192.168.1.5", "255.255.255.240", false},
        {"10.1.1.1", "192.168.1.5", "255.255.255.0", false},
        {"127.0.0.3", "127.0.0.2", "255.0.0.0", true},
        // Nothing is on one subnet with what is no address, or under no mask.
        {"192.168.1.5", "myhost", "255.255.255.0", false},
        {"192.168.1.5", "192.168.1.5", "0.0.0.0", false},
        {"192.168.1.5", "192.168.1.5", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(subnet::sameSubnet(c.first, c.second, c.mask), c.same) << c.first << " " << c.second << " " << c.mask;
}

TEST(Addresses, TheMaskIsThatOfTheInterfaceHoldingTheAddress)
{
    // The loopback interface holds 127.0.0.1/8, and with it every 127.x address.
    EXPECT_EQ(subnet::maskFor("127.0.0.1"), "255.0.0.0");
    EXPECT_EQ(subnet::maskFor("127.0.0.2"), "255.0.0.0");
    // No address gives an empty mask, under which the subnet test above finds even two equal
    // addresses apart.
    EXPECT_EQ(subnet::maskFor("not an address"), "");
}

} // namespace
