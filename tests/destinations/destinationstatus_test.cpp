// The destination list's status clients: every client hears each change
// once, in registration order, and a pass survives clients that come, go or
// call back into the list while it runs.
#include "destinations/qzdestinationlist.h"
#include "platform/threads.h"

#include "support/destinationsfixture.h"
#include "support/testproofs.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

class DestinationStatus : public testing::DestinationsTest {
protected:
    DestinationStatus()
        : people(openList())
    {
        people->addTCPIP("ann", "127.0.0.2", true, "", "", "", true, TestProofs::trusted());
        people->addTCPIP("hub", "127.0.0.3", true, "", "", "s", true, TestProofs::trusted());
    }

    std::shared_ptr<QZdestinationList> people;
};

TEST_F(DestinationStatus, ClientsAreToldInRegistrationOrderOncePerRegistration)
{
    auto a = client("A");
    auto b = client("B");
    auto c = client("C");
    for (const auto& each : {a, b, c, b})
        people->statusClients().registerClient(each);

    people->setUnavailable("ann");
    EXPECT_EQ(trace,
              (std::vector<std::string>{"A changed ann 2", "B changed ann 2", "C changed ann 2", "B changed ann 2"}));

    trace.clear();
    people->statusClients().unregisterClient(b);
    people->statusClients().unregisterClient(client("not registered"));
    people->statusClients().refresh("");
    people->statusClients().refresh("nobody");
    EXPECT_EQ(trace, (std::vector<std::string>{"A refresh ", "C refresh ", "B refresh ", "A refresh nobody",
                                               "C refresh nobody", "B refresh nobody"}))
        << "one unregister drops the first registration only";
}

TEST_F(DestinationStatus, OnlyAKnownNameIsNotified)
{
    auto a = client("A");
    people->statusClients().registerClient(a);
    people->setUnavailable("nobody");
    people->addTCPIP("cy", "127.0.0.4", false, "", "", "", false, TestProofs::trusted());
    trace.clear();
    // Marked available, though this node never saw the person itself.
    people->addTCPIP("cy", "127.0.0.4", true, "", "", "", false, TestProofs::trusted());
    EXPECT_EQ(trace, (std::vector<std::string>{"A changed cy 1"}));
}

TEST_F(DestinationStatus, EveryClientHearsTheStatusOfTheMomentThePassBegan)
{
    auto a = client("A");
    auto b = client("B");
    a->onChanged = [&](const std::string&, const std::string&) {
        // A client that changes the person again while the pass runs.
        TestProofs::writable(*people, "ann")->TCPIPdest->available = true;
    };
    people->statusClients().registerClient(a);
    people->statusClients().registerClient(b);
    people->setUnavailable("ann");
    EXPECT_EQ(trace, (std::vector<std::string>{"A changed ann 2", "B changed ann 2"}));
}

TEST_F(DestinationStatus, ARefreshCalledFromAClientRunsWholeBeforeThePassGoesOn)
{
    auto a = client("A");
    auto server = client("S");
    auto c = client("C");
    // As the server messenger does when a server peer goes off-line.
    server->onChanged = [&](const std::string&, const std::string& status) {
        if (status == "2")
            people->statusClients().refresh("");
    };
    for (const auto& each : {a, server, c})
        people->statusClients().registerClient(each);

    people->setUnavailable("hub");
    EXPECT_EQ(trace, (std::vector<std::string>{"A changed hub 2", "S changed hub 2", "A refresh ", "S refresh ",
                                               "C refresh ", "C changed hub 2"}));
}

TEST_F(DestinationStatus, ClientsThatComeOrGoDuringAPassChangeTheNextPass)
{
    auto a = client("A");
    auto b = client("B");
    auto c = client("C");
    for (const auto& each : {a, b, c})
        people->statusClients().registerClient(each);

    auto pass = CooperativeThread::create([&] { people->statusClients().refresh(""); });
    pass->run();
    Scheduler::instance().runReadyOnce();
    ASSERT_EQ(trace, (std::vector<std::string>{"A refresh "}));
    // While the pass yields, two clients leave and one comes.
    people->statusClients().unregisterClient(b);
    people->statusClients().unregisterClient(c);
    auto d = client("D");
    people->statusClients().registerClient(d);
    b.reset();
    c.reset();
    Scheduler::instance().runUntilIdle();
    ASSERT_TRUE(pass->finished());
    EXPECT_EQ(trace, (std::vector<std::string>{"A refresh ", "B refresh ", "C refresh "}));

    trace.clear();
    people->statusClients().refresh("");
    EXPECT_EQ(trace, (std::vector<std::string>{"A refresh ", "D refresh "}));
    EXPECT_TRUE(nothingReported());
}

class ThrowingClient : public QZdestinationStatusClient {
public:
    void destinationStatusChanged(const std::string&, const std::string&) override
    {
        throw OutOfBoundsException("client failed");
    }
    void destinationStatusRefresh(QZdestinationList&, const std::string&) override {}
};

// The list is no entry: a client's failure ends the pass and rises to the
// one who changed the person, the entry that reports it.
TEST_F(DestinationStatus, AClientsFailureEndsThePassAndRisesToTheCaller)
{
    auto a = client("A");
    auto c = client("C");
    people->statusClients().registerClient(a);
    people->statusClients().registerClient(std::make_shared<ThrowingClient>());
    people->statusClients().registerClient(c);
    EXPECT_THROW(people->setUnavailable("ann"), OutOfBoundsException);
    EXPECT_EQ(trace, (std::vector<std::string>{"A changed ann 2"}));
    EXPECT_TRUE(app.quitCodes.empty());
}

} // namespace
} // namespace velloq
