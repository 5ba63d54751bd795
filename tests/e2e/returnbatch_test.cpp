// A store whose mail falls due all at once, as on a node started again
// after a long time off: hundreds of messages to a person who never came
// on-line go back to their author while the node goes on answering pings
// and taking mail, and each of them goes back once, also when the node is
// killed in the middle of the batch. The node runs a messenger; its clock
// runs an hour ahead after its restart, past every return date. Each test
// ends within its budget with a message of its own, before CTest's limit
// for it (slowtests.cmake) cuts its output.
#include "mailrunners.h"

#include "messenger/storerebuild.h"
#include "support/eventwait.h"
#include "support/testaddresses.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
const std::string& carolAddress = addresses::e2eC;
// Enough that returning them in one go held the node for far longer than
// longestWaitMs, few enough to store beside the rest of the suite.
constexpr int batchSize = 400;
// The longest a ping and a message may wait together while the batch goes
// back, in this build with its checks and beside the rest of the suite: a
// node that returned the batch in one go kept them waiting for minutes.
constexpr qint64 longestWaitMs = 10000;
// All the waits of one test together: under the sanitizers and a load of
// 30 the longer one takes about five minutes.
constexpr qint64 budgetMs = 720000;

class ReturnBatchTest : public MailRunnerTest {
protected:
    ReturnBatchTest() { sinceStart.start(); }

    bool withinBudget() const { return sinceStart.elapsed() < budgetMs; }

    // With dieAfter, the runner kills itself right after it prints the
    // first line that holds it.
    std::unique_ptr<RunnerProcess> startAnn(bool anHourLater, const std::string& dieAfter = {})
    {
        RunnerSettings settings{"ann", annAddress, port, scratch / "ann"};
        settings.options = {"--messenger", "600", "--log-level", "6"};
        if (anHourLater)
            settings.options.insert(settings.options.end(), {"--clock-ahead", "3600"});
        if (!dieAfter.empty())
            settings.options.insert(settings.options.end(), {"--die-after", dieAfter});
        return startListening(settings);
    }

    // count messages for carol, who is off-line, in ann's store; ann is stopped.
    void storeMailForCarol(int count = batchSize)
    {
        auto ann = startAnn(false);
        ann->command({"know-off-line", "carol", carolAddress});
        ASSERT_TRUE(ann->waitForLine({"known", "carol"}));
        for (int i = 0; i < count; ++i)
            ann->command({"send", id(i), "carol", "waiting for carol"});
        while (std::ranges::count_if(ann->lines(), [](const Fields& line) { return line[0] == "filed"; }) < count) {
            ASSERT_TRUE(withinBudget()) << "ann did not file every message";
            ann->waitForLine({"never printed"}, 200);
        }
        ann->kill();
    }

    static std::string id(int i) { return "s" + std::to_string(i); }

    // The messages of the batch that the runner's log names, each time it
    // names one with the text after its quoted id.
    static void countLogged(const RunnerProcess& runner, const std::string& after, std::map<std::string, int>& counts)
    {
        for (const Fields& line : runner.lines()) {
            if (line.size() != 2 || line[0] != "log")
                continue;
            const std::size_t at = line[1].find("message \"s");
            const std::size_t end = at == std::string::npos ? at : line[1].find('"', at + 9);
            if (end != std::string::npos && line[1].compare(end + 1, after.size(), after) == 0)
                ++counts[line[1].substr(at + 9, end - at - 9)];
        }
    }

    static std::size_t returnedSoFar(const RunnerProcess& runner)
    {
        std::map<std::string, int> returns;
        countLogged(runner, goesBack, returns);
        return returns.size();
    }

    static void expectEachOnce(const std::map<std::string, int>& returns, int count = batchSize)
    {
        EXPECT_EQ(returns.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const auto found = returns.find(id(i));
            EXPECT_TRUE(found != returns.end() && found->second == 1)
                << id(i) << " went back " << (found == returns.end() ? 0 : found->second) << " times";
        }
    }

    // The messages of the batch whose returned mail reached ann, each time
    // it did: the returned mail is stored under a new id and names the
    // original one.
    static void countArrived(const RunnerProcess& runner, std::map<std::string, int>& counts)
    {
        for (const Fields& line : runner.lines())
            if (line.size() == 3 && line[0] == "pair" && line[1] == "idorig")
                ++counts[line[2]];
    }

    // What ann's store holds of the message, for the message of a failed wait.
    std::string storedState(const std::string& messageID) const
    {
        return std::string(std::filesystem::exists(scratch / "ann" / "messages" / messageID) ? "message" : "no message")
               + ", "
               + (std::filesystem::exists(scratch / "ann" / "envelopes" / messageID) ? "envelope" : "no envelope");
    }

    // Starts ann again after her kill: arrived() counts from then on what
    // reached her before the kill and what reaches her after it.
    void restartAfterKill(std::unique_ptr<RunnerProcess>& ann)
    {
        arrivedBefore.clear();
        countArrived(*ann, arrivedBefore);
        ann = startAnn(true);
        restarted = ann.get();
    }

    std::map<std::string, int> arrived() const
    {
        std::map<std::string, int> counts = arrivedBefore;
        countArrived(*restarted, counts);
        return counts;
    }

    static inline const std::string goesBack = " goes back to \"ann\"";

    const std::int32_t port = addresses::testPort();
    QElapsedTimer sinceStart;
    std::map<std::string, int> arrivedBefore;
    const RunnerProcess* restarted = nullptr;
};

TEST_F(ReturnBatchTest, ANodeReturningHundredsOfMessagesAtOnceAnswersPingsAndTakesMailMeanwhile)
{
    storeMailForCarol();
    auto ann = startAnn(true);
    RunnerSettings bobSettings{"bob", bobAddress, port, scratch / "bob"};
    auto bob = startListening(bobSettings);
    ASSERT_TRUE(waitForLog(*ann, "goes back to \"ann\"", 2 * eventTimeoutMs));

    qint64 longest = 0;
    int exchanges = 0;
    QElapsedTimer batch;
    batch.start();
    while (returnedSoFar(*ann) < static_cast<std::size_t>(batchSize) && withinBudget()) {
        QElapsedTimer waited;
        waited.start();
        const std::size_t from = bob->lines().size();
        bob->command({"ping", annAddress});
        ASSERT_TRUE(bob->waitForLine({"pinged", annAddress}, eventTimeoutMs, from));
        const std::string message = "b" + std::to_string(++exchanges);
        bob->command({"send", message, "ann", "while the batch goes back"});
        const auto finished = bob->waitForLine({"finished", message, "ann"}, eventTimeoutMs, from);
        ASSERT_TRUE(finished);
        EXPECT_TRUE(finished->size() < 4 || (*finished)[3].empty()) << "ann refused: " << (*finished)[3];
        longest = std::max(longest, waited.elapsed());
    }
    EXPECT_GE(exchanges, 2) << "the batch went back before bob could ask twice";
    EXPECT_LT(longest, longestWaitMs) << "over " << exchanges << " pings and messages while the batch went back in "
                                      << batch.elapsed() << " ms";
    std::map<std::string, int> returns;
    countLogged(*ann, goesBack, returns);
    expectEachOnce(returns);
}

// A return logs the mail going back, then writes the returned mail over
// the message and its envelope, then sends it to ann (the node itself) and
// files it: a kill may come between any two of these steps, or while
// returned mail is on its way to ann.
TEST_F(ReturnBatchTest, ANodeKilledInTheMiddleOfTheBatchReturnsTheRestOnceAfterItsRestart)
{
    storeMailForCarol();
    auto ann = startAnn(true);
    while (returnedSoFar(*ann) < static_cast<std::size_t>(batchSize / 2)) {
        ASSERT_TRUE(withinBudget()) << "half the batch did not go back";
        ann->waitForLine({"never printed"}, 20);
    }
    ann->kill();
    // What went back whole before the kill: the returned mail was filed.
    std::map<std::string, int> returns;
    for (const Fields& line : ann->lines())
        if (line[0] == "filed" && line.size() > 1 && line[1].starts_with("s"))
            ++returns[line[1]];
    EXPECT_GE(returns.size() + 1, returnedSoFar(*ann)) << "more than the return under way was cut short";

    // What reached ann before the kill, and after it: the returned mail
    // that waited through the restart goes too.
    restartAfterKill(ann);
    while (arrived().size() < static_cast<std::size_t>(batchSize)) {
        if (!withinBudget()) {
            const auto counts = arrived();
            std::string missing;
            for (int i = 0; i < batchSize; ++i)
                if (!counts.contains(id(i)))
                    missing += " " + id(i) + " (" + storedState(id(i)) + ")";
            FAIL() << "the returned mail of " << batchSize - counts.size() << " messages did not reach ann:" << missing;
        }
        ann->waitForLine({"never printed"}, 200);
    }
    // Every message left has its envelope and every envelope its message:
    // a return cut short leaves nothing half written, or set aside.
    settle({ann.get()});
    const auto names = [&](const char* folder) {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(scratch / "ann" / folder))
            found.insert(entry.path().filename().string());
        return found;
    };
    EXPECT_EQ(names("messages"), names("envelopes"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "ann" / storeRebuild::rebuiltItemsName));
    expectEachOnce(arrived());
    EXPECT_EQ(logLines(*ann, "set aside"), 0u);
}

// A kill placed inside one return, at one of its steps: the runner dies
// right after it prints the line that marks the step in the return of s1.
struct KillInReturn {
    const char* step;
    std::string line;
};

void PrintTo(const KillInReturn& kill, std::ostream* out)
{
    *out << "killed at " << kill.step;
}

class ReturnKillTest : public ReturnBatchTest, public ::testing::WithParamInterface<KillInReturn> {};

TEST_P(ReturnKillTest, TheReturnedMailOfAReturnCutShortReachesItsAuthorOnceAfterTheRestart)
{
    // A few messages, so that returns go on before and after the one cut short.
    constexpr int few = 3;
    storeMailForCarol(few);
    auto ann = startAnn(true, GetParam().line);
    // It ends by itself, at the step.
    ann->waitForLine({"never printed"}, 4 * eventTimeoutMs);
    ASSERT_FALSE(ann->running()) << "ann did not reach the step: " << GetParam().step;
    ann->kill();
    restartAfterKill(ann);
    while (arrived().size() < static_cast<std::size_t>(few)) {
        ASSERT_TRUE(withinBudget()) << "not every returned mail reached ann";
        ann->waitForLine({"never printed"}, 200);
    }
    settle({ann.get()});
    expectEachOnce(arrived(), few);
    // Nothing of the returns is left: each returned mail left the store once it arrived.
    for (int i = 0; i < few; ++i)
        EXPECT_EQ(storedState(id(i)), "no message, no envelope") << id(i);
    EXPECT_EQ(logLines(*ann, "set aside"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReturnKillTest,
    ::testing::Values(KillInReturn{"its start", "unfiled\ts1\t2\n"},
                      KillInReturn{"its log line", "message \"s1\" goes back to \"ann\""},
                      KillInReturn{"the returned mail taken in before its arrival is on record", "pair\tidorig\ts1\n"},
                      KillInReturn{"its delivery on record", "changed\ts1\t11\n"},
                      KillInReturn{"the returned mail queued", "filed\ts1\t2\n"}),
    [](const ::testing::TestParamInfo<KillInReturn>& step) { return "Step" + std::to_string(step.index); });

} // namespace
} // namespace velloq::testing::e2e
