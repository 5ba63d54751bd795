#pragma once
// Where tests listen. CTest runs every test case as a process of its own,
// many at once, so no two test cases may listen on one address and port, and
// a port probed free and released can be taken by another case before it is
// used. So every test program that listens has loopback addresses of its own
// (the table below: add a program's addresses here, never reuse one), and
// every test case a fixed block of ports of its own, from the case's place
// in its program, which is the same in every run of one build.
//
// The ports lie below the system's range for outgoing connections (32768 on),
// so no connection a test opens can hold one of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velloq::testing::addresses {

// tests/transport: two nodes of one machine.
inline const std::string transportA = "127.0.0.2";
inline const std::string transportB = "127.0.0.3";
// tests/transport: further peers of the node on transportA, each address a
// machine of its own: 127.0.81.1 to 127.0.81.20.
inline const std::string transportPeerPrefix = "127.0.81.";
// tests/e2e: up to three nodes, in this process or in node runners.
inline const std::string e2eA = "127.0.0.4";
inline const std::string e2eB = "127.0.0.5";
inline const std::string e2eC = "127.0.0.6";
// tests/e2e: where a recorded connection is played back from; nothing listens there.
inline const std::string e2eReplay = "127.0.0.7";
// tests/e2e, recordings played to another node than their receiver: where
// the receiver's node knows the sender while nothing listens there.
inline const std::string e2eCrossSilent = "127.0.0.71";
// tests/e2e, a crowd of strangers' connections: the addresses they come from.
inline const std::string e2eCrowdPrefix = "127.0.82.";
// tests/e2e, floods of made-up names from many addresses: the first three
// parts of the addresses they come from, each followed by 1 to 250.
inline const std::vector<std::string> e2eFloodPrefixes = {"127.0.83.", "127.0.84."};
// tests/e2e, a recording played from many addresses: the nodes, the
// recorder and the node it passes the recording to on 127.0.85.1 to
// 127.0.85.9, and the listeners that never answer on 127.0.85.11 to
// 127.0.85.60.
inline const std::string e2eClaimsPrefix = "127.0.85.";
// tests/e2e, the control messages between nodes: four nodes, and a person
// they know where nothing listens. Nodes that keep name lists in step must
// hear from nobody else.
inline const std::string e2eControlA = "127.0.0.94";
inline const std::string e2eControlB = "127.0.0.95";
inline const std::string e2eControlC = "127.0.0.96";
inline const std::string e2eControlD = "127.0.0.97";
inline const std::string e2eControlNobody = "127.0.0.98";
// tests/e2e, mail through a server: two nodes that know each other only
// from the server's name list, or whose mail the test writes to the server
// itself, and the server.
inline const std::string e2eRelayA = "127.0.0.61";
inline const std::string e2eRelayB = "127.0.0.62";
inline const std::string e2eRelayServer = "127.0.0.63";
// tests/node: the running node whose changes the tests make.
inline const std::string runningNode = "127.0.0.51";
// tests/discovery: the scanning node on 127.0.73.1 and the nodes it finds
// on 127.0.73.2 to 127.0.73.20; its ranges where nothing listens are
// 127.0.75.1 to 127.0.75.3 and 127.74.0.0 to 127.74.16.255.
inline const std::string discoveryPrefix = "127.0.73.";
// tests/messenger: the messenger's node, and an address where nothing
// listens, so that connections to it fail.
inline const std::string messengerNode = "127.0.0.21";
inline const std::string messengerSilent = "127.0.0.23";
// tests/messenger: peers of the messenger's node that send it control
// messages; nothing listens there either.
inline const std::string messengerPeerA = "127.0.0.24";
inline const std::string messengerPeerB = "127.0.0.25";

// tests/app: the application's node, a node runner that sends to it, and
// one that runs under the application's name; a second pair of them.
inline const std::string appNode = "127.0.0.31";
inline const std::string appSender = "127.0.0.32";
inline const std::string appNamesake = "127.0.0.36";
inline const std::string appSecondSender = "127.0.0.37";
inline const std::string appSecondNamesake = "127.0.0.38";
// tests/app, the program itself in a network namespace of its own: where
// the others reach it, a node runner that talks with it from the start, and
// a person who is off-line at first.
inline const std::string programNode = "127.0.0.33";
inline const std::string programPeer = "127.0.0.34";
inline const std::string programLatecomer = "127.0.0.35";

// How many ports each test case may use: testPort(0) to testPort(portsPerCase - 1).
inline constexpr int portsPerCase = 4;
inline constexpr int firstPort = 20000;

// The running test case's place among all the cases of its program, in the
// order they were registered (filtered-out cases count too).
inline int testCaseIndex()
{
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    const ::testing::TestInfo* current = unit->current_test_info();
    int index = 0;
    for (int s = 0; s < unit->total_test_suite_count(); ++s) {
        const ::testing::TestSuite* suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t, ++index)
            if (suite->GetTestInfo(t) == current)
                return index;
    }
    ADD_FAILURE() << "testPort() called outside a test case";
    return 0;
}

// The running test case's port number slot (0 to portsPerCase - 1), on any
// of its program's addresses. Nothing else in the tests listens on it.
inline std::int32_t testPort(int slot = 0)
{
    EXPECT_TRUE(slot >= 0 && slot < portsPerCase) << "port slot " << slot;
    const int port = firstPort + testCaseIndex() * portsPerCase + slot;
    EXPECT_LT(port, 32768) << "too many listening test cases in one program for the fixed port range";
    return port;
}

} // namespace velloq::testing::addresses
