#include "destinations/hellopacket.h"

#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "support/writtenidentity.h"

#include <gtest/gtest.h>

using namespace velloq;

namespace {

TEST(HelloPacket, FourLinesMakeAValidPacket)
{
    struct Case {
        std::string text;
        bool valid;
        const char* name;
        const char* platform;
        const char* version;
        const char* flags;
    };
    const Case cases[] = {
        {"ann\r\nlinux\r\n2.1\r\ns\r\n", true, "ann", "linux", "2.1", "s"},
        // The fourth line needs no CR LF when it is not empty.
        {"ann\r\nlinux\r\n2.1\r\ns", true, "ann", "linux", "2.1", "s"},
        {"ann\r\n\r\n2.1\r\n\r\n", true, "ann", "", "2.1", ""},
        // A ping reply body: the "." line after the packet is ignored.
        {"ann\r\nlinux\r\n2.1\r\ns\r\n.\r\n", true, "ann", "linux", "2.1", "s"},
        // No name: the destination list's mark for every person.
        {"\r\n\r\n\r\n\r\n", false, "", "", "", ""},
        // The empty piece after the last CR LF is no line.
        {"ann\r\nlinux\r\n2.1\r\n", false, "", "", "", ""},
        {"ann\r\nlinux\r\n2.1", false, "", "", "", ""},
        {"", false, "", "", "", ""},
        // A lone LF does not end a line.
        {"ann\nlinux\n2.1\ns\n", false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        const helloPacket packet(c.text, nullptr);
        EXPECT_EQ(packet.packet, c.text);
        EXPECT_EQ(packet.isValid, c.valid) << c.text;
        EXPECT_EQ(packet.name, c.name) << c.text;
        EXPECT_EQ(packet.platform, c.platform) << c.text;
        EXPECT_EQ(packet.version, c.version) << c.text;
        EXPECT_EQ(packet.flags, c.flags) << c.text;
    }
}

TEST(HelloPacket, WhatAPeerCouldNotStoreMakesThePacketInvalid)
{
    const std::string longVersion(300, '1');
    const std::string refused[] = {
        "ann\tlee\r\nlinux\r\n2.1\r\ns\r\n", // a TAB would add a field to the stored record
        "ann;bob\r\nlinux\r\n2.1\r\ns\r\n", // not a name
        "ann\r\nlin\rux\r\n2.1\r\ns\r\n", // a lone CR inside a line
        "ann\r\nlinux\r\n2.1\x01\r\ns\r\n", // another control byte
        "ann\r\nlinux\r\n" + longVersion + "\r\ns\r\n",
    };
    for (const std::string& text : refused) {
        const helloPacket packet(text, nullptr);
        EXPECT_FALSE(packet.isValid) << text;
        EXPECT_EQ(packet.name, "") << text;
        EXPECT_EQ(packet.packet, text);
    }
}

TEST(HelloPacket, TheLocalNodesPacketReadsBackAsItsFourValues)
{
    velloq::testing::WrittenIdentity<QZnodeInfo> node;
    node.setMyname("ann");
    node.setVersion("2.1");
    node.setMyFlags("s");
    const helloPacket built(node);
    EXPECT_EQ(built.packet, "ann\r\n\r\n2.1\r\ns\r\n");
    EXPECT_FALSE(built.isValid);
    EXPECT_EQ(built.name, "");

    const helloPacket parsed(built.packet, nullptr);
    EXPECT_TRUE(parsed.isValid);
    EXPECT_EQ(parsed.name, "ann");
    EXPECT_EQ(parsed.platform, "");
    EXPECT_EQ(parsed.version, "2.1");
    EXPECT_EQ(parsed.flags, "s");

    node.setMyFlags("");
    EXPECT_EQ(helloPacket(node).packet, "ann\r\n\r\n2.1\r\n\r\n");
}

} // namespace
