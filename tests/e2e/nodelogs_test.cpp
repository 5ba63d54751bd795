// Several nodes in one process each write to their own log: a line about
// what reached one node never shows in another's log, nor in the log of the
// process around them.
#include "e2efixture.h"

#include "destinations/qzdestination.h"
#include "foundation/listutilities.h"
#include "messages/messagekeys.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace velloq::testing::e2e {
namespace {

TEST_F(EndToEndTest, TwoNodesInOneProcessEachLogToTheirOwnLog)
{
    log.logLevel = 10;
    auto ann = startInProcess("ann", addressA);
    auto bob = startInProcess("bob", addressB, networkPassword);
    ann->know("bob", addressB);
    ann->send("m1", "bob", "hi");
    ASSERT_TRUE(waitFor([&] { return ann->results.size() == 1; }));
    ASSERT_FALSE(ann->results[0].error.empty());

    // The receiving side's line.
    const std::string refused = "refused a plain message from " + addressA;
    EXPECT_TRUE(bob->log.holds(refused)) << bob->log.text();
    EXPECT_FALSE(ann->log.holds(refused)) << ann->log.text();
    // The sending side's line.
    const std::string reply = "reply from " + addressB;
    EXPECT_TRUE(ann->log.holds(reply)) << ann->log.text();
    EXPECT_FALSE(bob->log.holds(reply)) << bob->log.text();

    EXPECT_FALSE(log.holds(refused) || log.holds(reply)) << log.text();
}

// The parts a node makes for one piece of work (the attacher that writes a
// drop's bundle, the record that reads an arriving message) write to the log
// of the node they work for, never to the other node's in the process.
TEST_F(EndToEndTest, APartsLinesGoToTheLogOfTheNodeItWorksFor)
{
    auto ann = startInProcess("ann", addressA);
    auto bob = startInProcess("bob", addressB);
    ann->know("bob", addressB);

    // ann's attacher leaves out what is neither file nor folder.
    const std::filesystem::path drop = scratch / "drop";
    std::filesystem::create_directories(drop);
    writeFileAtomically(drop / "note.txt", "hello");
    ASSERT_EQ(::mkfifo((drop / "pipe").c_str(), 0600), 0);
    ann->attach("m1", "bob", "a folder", {drop});
    ASSERT_TRUE(waitFor([&] { return bob->arrivals.size() == 1; }));

    // bob's reader drops an object that a peer sent under a key that
    // carries none.
    auto odd = std::make_shared<QZmessage>("msg", *ann->node, "bob");
    odd->set(messageKey::id, "m2");
    odd->set("oddity", std::make_shared<QZdestination>("eve", "lnx", "1.0", "", 0.0, &ann->log));
    ann->node->sending().sendMessage(odd, listUtilities::splitList("bob", ";"), nullptr, ann.get());
    ASSERT_TRUE(waitFor([&] { return bob->arrivals.size() == 2; }));

    struct Line {
        std::string text;
        const InProcessNode* writer;
    };
    const std::vector<Line> lines = {
        {"not attached (not a file or folder): " + (drop / "pipe").string(), ann.get()},
        {"dropped an object of type \"QZdest\" that a peer sent under \"oddity\"", bob.get()},
    };
    for (const Line& line : lines) {
        for (const InProcessNode* node : {ann.get(), bob.get()})
            EXPECT_EQ(node->log.holds(line.text), node == line.writer)
                << line.text << " in " << node->node->myname() << "'s log:\n"
                << node->log.text();
    }
}

} // namespace
} // namespace velloq::testing::e2e
