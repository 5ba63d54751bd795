// Where control comes into the transport from outside: an endpoint's report
// to its client, a listener's report to its owner, a timer's action and a
// call queued on the event loop. What the code behind such an entry raises
// reaches the reporter once, under the entry's location, and goes no
// further: the connection, the listener and the timers go on as before.
#include "foundation/exceptionreporter.h"
#include "transport/kw5endpoint.h"
#include "transport/kw5listener.h"
#include "transport/qztransferprogress.h"
#include "transport/receivememory.h"
#include "transport/socketfixture.h"
#include "transport/starter.h"
#include "transport/tcpipaddress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace velloq;
using namespace velloq::testing::sockets;

namespace {

class EntriesTest : public SocketTest {
protected:
    // The reports made since the last look, which are then forgotten: a test
    // that expects reports takes them, and the fixture checks that nothing
    // else reached the reporter.
    std::vector<std::string> takeReports()
    {
        EXPECT_EQ(app.quitCodes.size(), app.messageBoxes.size());
        app.quitCodes.clear();
        return std::exchange(app.messageBoxes, {});
    }
};

// Raises once, on the first report of the event it is told.
class RaisingClient : public RecordingClient {
public:
    explicit RaisingClient(std::string event)
        : raiseOn(std::move(event))
    {
    }
    void endpointConnected(const endpointRef& e) override
    {
        RecordingClient::endpointConnected(e);
        raiseAt("connected");
    }
    void endpointDataAvailable(const endpointRef& e) override
    {
        RecordingClient::endpointDataAvailable(e);
        raiseAt("data");
    }
    void endpointSendComplete(const endpointRef& e) override
    {
        RecordingClient::endpointSendComplete(e);
        raiseAt("sendComplete");
    }
    void endpointSendProgress(std::int32_t bytesSent, std::int32_t bytesLeft) override
    {
        RecordingClient::endpointSendProgress(bytesSent, bytesLeft);
        raiseAt("sendProgress");
    }
    void endpointDisconnected(const endpointRef& e) override
    {
        RecordingClient::endpointDisconnected(e);
        raiseAt("disconnected");
    }

private:
    void raiseAt(const std::string& event)
    {
        if (event == raiseOn && !raised) {
            raised = true;
            throw NilObjectException("the client's " + event);
        }
    }

    std::string raiseOn;
    bool raised = false;
};

TEST_F(EntriesTest, WhatAnEndpointsClientRaisesIsReportedUnderTheEndpointsReportAndTheConnectionGoesOn)
{
    const std::int32_t port = testPort(0);
    // The peer answers the ping and closes.
    std::vector<std::shared_ptr<RecordingClient>> peers;
    auto owner = std::make_shared<RecordingListenerClient>();
    owner->takeOver = [&](const endpointRef& e) {
        auto peer = std::make_shared<RecordingClient>();
        peer->react = [](RecordingClient& self, const endpointRef& at, const std::string& event) {
            if (event == "data" && self.received == "ping\r\n") {
                at->dowrite("pong\r\n");
                at->closeConnection();
            }
        };
        peers.push_back(peer);
        e->setClient(peer);
    };
    KW5listenerRef listening;
    calling([&] { listening = KW5listener::make(owner, port, nodeA, &log); });

    const struct {
        const char* event;
        const char* location;
    } cases[] = {
        {"connected", " KW5endpoint:Connected"},       {"sendProgress", " KW5endpoint:sendProgress"},
        {"sendComplete", " KW5endpoint:sendComplete"}, {"data", " KW5endpoint:DataAvailable"},
        {"disconnected", " KW5endpoint:error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        auto client = std::make_shared<RaisingClient>(c.event);
        client->react = [](RecordingClient&, const endpointRef& e, const std::string& event) {
            if (event == "connected")
                e->dowrite("ping\r\n");
        };
        TCPIPaddress address(nodeA, port, nodeB);
        const endpointRef e = address.makeEndpoint(client, 1024, 64000, &log);
        calling([&] { e->open(); });
        ASSERT_TRUE(waitFor([&] { return client->ended(); }));

        // Every report came, the one that raised and those after it.
        EXPECT_EQ(client->eventKinds(),
                  (std::vector<std::string>{"connected", "sendComplete", "data", "disconnected"}));
        EXPECT_EQ(client->received, "pong\r\n");
        const std::string label = std::static_pointer_cast<KW5endpoint>(e)->label;
        EXPECT_EQ(takeReports(), std::vector<std::string>{"NilObjectException in " + label + c.location + ":  "});
    }
}

TEST_F(EntriesTest, WhatAListenersOwnerRaisesIsReportedOnceAndTheListenerGoesOn)
{
    const std::int32_t port = testPort(0);
    int taken = 0;
    auto owner = std::make_shared<RecordingListenerClient>();
    owner->takeOver = [&](const endpointRef&) {
        if (++taken == 1)
            throw OutOfBoundsException("the first connection");
    };
    KW5listenerRef listening;
    calling([&] { listening = KW5listener::make(owner, port, nodeA, &log); });

    // The owner's failure with the first connection leaves the next one to it.
    std::vector<std::shared_ptr<RecordingClient>> callers;
    for (int i = 0; i < 2; ++i) {
        callers.push_back(std::make_shared<RecordingClient>());
        TCPIPaddress address(nodeA, port, nodeB);
        const endpointRef e = address.makeEndpoint(callers.back(), 1024, 64000, &log);
        calling([&] { e->open(); });
        ASSERT_TRUE(waitFor([&] { return taken == i + 1; }));
    }
    const std::vector<std::string> reports = takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].starts_with("OutOfBoundsException in ")) << reports[0];
    EXPECT_TRUE(reports[0].ends_with(" KW5endpoint:Connected:  ")) << reports[0];

    // A listener whose port is taken tells its owner from the event loop;
    // the owner's failure there is the listener's error report.
    class RaisingOwner : public RecordingListenerClient {
    public:
        void listenerError(std::int32_t code, const std::shared_ptr<listener>& l) override
        {
            RecordingListenerClient::listenerError(code, l);
            throw KeyNotFoundException("the restart");
        }
    };
    auto second = std::make_shared<RaisingOwner>();
    KW5listenerRef clash;
    calling([&] { clash = KW5listener::make(second, port, nodeA, &log); });
    ASSERT_TRUE(waitFor([&] { return !second->errors.empty(); }));
    EXPECT_EQ(takeReports(), std::vector<std::string>{"KeyNotFoundException in KW5listener.error:  "});

    // The first listener still takes connections.
    auto late = std::make_shared<RecordingClient>();
    TCPIPaddress address(nodeA, port, nodeB);
    const endpointRef e = address.makeEndpoint(late, 1024, 64000, &log);
    calling([&] { e->open(); });
    ASSERT_TRUE(waitFor([&] { return taken == 3; }));
}

// A timer's action, and a call queued on the event loop: each run reports
// what it raised, and the next run comes as usual.
TEST_F(EntriesTest, WhatATimersActionOrAQueuedCallRaisesIsReportedUnderItsNameAndTheNextRunComes)
{
    ManualClock clock;
    ScopedClock useClock{clock};

    class RaisingStarterClient : public starterClient {
    public:
        void starterGo() override { throw NilObjectException("go " + std::to_string(++runs)); }
        int runs = 0;
    };
    const auto go = std::make_shared<RaisingStarterClient>();
    starter delayed;
    for (int run = 1; run <= 2; ++run) {
        delayed.start(10, go);
        clock.advance(10);
        EXPECT_EQ(go->runs, run);
        EXPECT_EQ(takeReports(), std::vector<std::string>{"NilObjectException in starter.action:  "});
    }

    // The progress bar shows after its delay.
    class RaisingBar : public progress {
    public:
        void setClient(progressClient*) override {}
        void setMaximum(double) override {}
        void start() override { throw OutOfBoundsException("bar " + std::to_string(++starts)); }
        void stop() override {}
        void setVisible(bool) override {}
        bool getVisible() override { return false; }
        int starts = 0;
    };
    const auto bar = std::make_shared<RaisingBar>();
    QZtransferProgress sending(bar, nullptr);
    for (int run = 1; run <= 2; ++run) {
        sending.addItem("item " + std::to_string(run), 1000, 20);
        clock.advance(20);
        EXPECT_EQ(bar->starts, run);
        EXPECT_EQ(takeReports(), std::vector<std::string>{"OutOfBoundsException in QZtransferProgress.action:  "});
    }

    // A connection waiting for memory resumes from the event loop.
    ReceiveMemory memory;
    int resumed = 0;
    for (int run = 1; run <= 2; ++run) {
        memory.change(this, 0, ReceiveMemory::share);
        memory.waitForRelease(this, [&] { throw KeyNotFoundException("resume " + std::to_string(++resumed)); });
        memory.change(this, ReceiveMemory::share, 0);
        ASSERT_TRUE(waitFor([&] { return resumed == run; }));
        EXPECT_EQ(takeReports(), std::vector<std::string>{"KeyNotFoundException in ReceiveMemory.resume:  "});
    }
}

} // namespace
