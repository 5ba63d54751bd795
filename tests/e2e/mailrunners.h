#pragma once
// What the tests of node runners that run a messenger share: waiting for
// their log lines and store events, pinging, asking for their records of
// people, and looking into their stores.
// Each runner has its files in a folder of the scratch folder named after it.
#include "support/runnerprocess.h"

#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::e2e {

// Starts the runner and checks that it listens.
inline std::unique_ptr<RunnerProcess> startListening(const RunnerSettings& settings)
{
    auto runner = std::make_unique<RunnerProcess>(settings);
    EXPECT_TRUE(runner->ready()) << settings.name << " does not listen on " << settings.address;
    return runner;
}

// A runner whose messenger is an application's, as the user's own program
// sends: mail that fails goes back after ten minutes, with a "Delivery
// Failed" notice. more: further options of the runner.
inline std::unique_ptr<RunnerProcess> startAppMessenger(const std::string& name, const std::string& address,
                                                        std::int32_t port, const std::filesystem::path& dataFolder,
                                                        const std::vector<std::string>& more = {})
{
    RunnerSettings settings{name, address, port, dataFolder};
    settings.options = {"--messenger", "600", "--app-messenger", "1", "--log-level", "5"};
    settings.options.insert(settings.options.end(), more.begin(), more.end());
    return startListening(settings);
}

// Whether the store in a runner's data folder holds no mail, while the
// runner may write and delete mail in it. A message file is written before
// its envelope and deleted after it, so the envelopes are looked at first:
// mail that is there when the messages are looked at is seen, at whichever
// step of its life. A folder that cannot be read counts as not empty.
inline bool storeIsEmptyIn(const std::filesystem::path& dataFolder)
{
    const auto isEmpty = [&](const char* folder) {
        std::error_code ec;
        return std::filesystem::is_empty(dataFolder / folder, ec) && !ec;
    };
    return isEmpty("envelopes") && isEmpty("messages");
}

// What the store in a runner's data folder holds, as "envelopes/ID" and
// "messages/ID" joined by spaces, for the message of a failed wait.
inline std::string storeListing(const std::filesystem::path& dataFolder)
{
    std::string listing;
    for (const char* folder : {"envelopes", "messages"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder / folder, ec))
            listing += (listing.empty() ? "" : " ") + std::string(folder) + "/" + entry.path().filename().string();
    }
    return listing;
}

// The log lines of the runner that hold text.
inline std::size_t logLines(const RunnerProcess& runner, const std::string& text)
{
    return static_cast<std::size_t>(std::ranges::count_if(runner.lines(), [&](const Fields& line) {
        return line.size() == 2 && line[0] == "log" && line[1].find(text) != std::string::npos;
    }));
}

// The runner's "person" line for the name now: the verb and the name, then
// its address, status, platform, version and flags when the runner holds a
// record of the person.
inline Fields person(RunnerProcess& runner, const std::string& name)
{
    const std::size_t from = runner.lines().size();
    runner.command({"person", name});
    const auto line = runner.waitForLine({"person", name}, eventTimeoutMs, from);
    return line ? *line : Fields{};
}

class MailRunnerTest : public ::testing::Test {
protected:
    static std::size_t messagesReceived(const RunnerProcess& runner)
    {
        return static_cast<std::size_t>(std::count_if(runner.lines().begin(), runner.lines().end(),
                                                      [](const Fields& line) { return line[0] == "message"; }));
    }

    // The lines the runner printed that begin with prefix.
    static std::size_t countOf(const RunnerProcess& runner, const Fields& prefix)
    {
        return static_cast<std::size_t>(std::ranges::count_if(runner.lines(), [&](const Fields& line) {
            return line.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), line.begin());
        }));
    }

    // Every item under folder, hidden ones too, by its path there; items
    // come and go while a node places what arrives.
    static std::string listing(const std::filesystem::path& folder)
    {
        std::string names;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            names += " " + it->path().lexically_relative(folder).string();
        return names;
    }

    // Waits for the log line on the runner.
    static bool waitForLog(RunnerProcess& runner, const std::string& text, int timeoutMs = eventTimeoutMs)
    {
        for (std::size_t from = 0;;) {
            std::size_t at = 0;
            const auto line = runner.waitForLine({"log"}, timeoutMs, from, &at);
            if (!line)
                return false;
            if (line->size() == 2 && (*line)[1].find(text) != std::string::npos)
                return true;
            from = at + 1;
        }
    }

    // Pings the other node and waits for the answer: the peer is on-line for
    // the runner afterwards, and every event before it has been handled.
    static void ping(RunnerProcess& runner, const std::string& address)
    {
        const std::size_t from = runner.lines().size();
        runner.command({"ping", address});
        ASSERT_TRUE(runner.waitForLine({"pinged", address}, eventTimeoutMs, from));
    }

    // Waits until none of the runners has work under way: no connection of
    // theirs sends or receives and no cooperative thread waits to run. A move of their
    // manual clocks afterwards times out nothing in flight. The work of one
    // can start work on another, so it takes two rounds in a row in which
    // every runner was idle.
    static void settle(std::initializer_list<RunnerProcess*> runners)
    {
        for (int round = 0, idleRounds = 0; round < 20; ++round) {
            bool idle = true;
            for (RunnerProcess* runner : runners) {
                const std::size_t from = runner->lines().size();
                runner->command({"settle"});
                const auto line = runner->waitForLine({"settled"}, eventTimeoutMs, from);
                ASSERT_TRUE(line && line->size() == 2) << runner->settings().name << " did not settle";
                idle = idle && (*line)[1] == "idle";
            }
            idleRounds = idle ? idleRounds + 1 : 0;
            if (idleRounds == 2)
                return;
        }
        FAIL() << "the runners kept starting work";
    }

    // Waits until the runner's messenger had the message delivered to every
    // destination and took it out of its store.
    static bool deliveredAndGone(RunnerProcess& runner, const std::string& id)
    {
        std::size_t at = 0;
        return runner.waitForLine({"changed", id, "11"}, eventTimeoutMs, 0, &at)
               && runner.waitForLine({"unfiled", id, "2"}, eventTimeoutMs, at);
    }

    // Whether the runner holds a record of the person now.
    static bool holds(RunnerProcess& runner, const std::string& name) { return person(runner, name).size() > 2; }

    // Waits until the runner holds the person, or no longer does.
    static bool becomes(RunnerProcess& runner, const std::string& name, bool held)
    {
        QElapsedTimer waited;
        waited.start();
        while (holds(runner, name) != held) {
            if (waited.elapsed() > eventTimeoutMs)
                return false;
            runner.waitForLine({"never printed"}, 200);
        }
        return true;
    }

    bool stored(const std::string& node, const std::string& id) const
    {
        return std::filesystem::exists(scratch / node / "messages" / id)
               && std::filesystem::exists(scratch / node / "envelopes" / id);
    }

    // Whether the runner's store holds no mail.
    bool storeIsEmpty(const std::string& node) const { return storeIsEmptyIn(scratch / node); }
    std::string storeListing(const std::string& node) const { return e2e::storeListing(scratch / node); }

    ScratchFolder scratch;
};

} // namespace velloq::testing::e2e
