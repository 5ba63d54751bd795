#pragma once
// What the socket tests share: the networking log captured in memory, clients
// that record every event an endpoint or listener gives them (and notice a
// call that arrives from inside a call the test made), and the loopback
// addresses and ports the tests use.
#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "support/capturedlog.h"
#include "support/eventwait.h"
#include "support/testaddresses.h"
#include "support/testapplication.h"
#include "transport/endpoint.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::sockets {

// The loopback addresses two nodes of one machine listen and connect on;
// each test case listens on its own ports, testPort(0) and up.
inline const std::string nodeA = addresses::transportA;
inline const std::string nodeB = addresses::transportB;
using addresses::testPort;

// Counts the calls the test is making into endpoints and listeners; an event
// that arrives while one runs has re-entered it.
struct CallDepth {
    static int& depth()
    {
        static int value = 0;
        return value;
    }
    static bool& reentered()
    {
        static bool value = false;
        return value;
    }
    CallDepth() { ++depth(); }
    ~CallDepth() { --depth(); }
    CallDepth(const CallDepth&) = delete;
    CallDepth& operator=(const CallDepth&) = delete;
    static void eventArrives()
    {
        if (depth() > 0)
            reentered() = true;
    }
};

// Runs f as a call the test makes: no event may arrive while it runs.
template <class F> void calling(F f)
{
    CallDepth inside;
    f();
}

class RecordingClient : public endpointClient {
public:
    void endpointDisconnected(const endpointRef& e) override { record(e, "disconnected"); }
    void endpointError(const endpointRef& e, std::int32_t code) override { record(e, "error " + std::to_string(code)); }
    void endpointSendComplete(const endpointRef& e) override { record(e, "sendComplete"); }
    void endpointDataAvailable(const endpointRef& e) override
    {
        CallDepth::eventArrives();
        if (unreadDataEvents > 0)
            --unreadDataEvents;
        else
            calling([&] { received += e->ReadAll(); });
        record(e, "data");
    }
    void endpointConnected(const endpointRef& e) override { record(e, "connected"); }
    void endpointSendProgress(std::int32_t bytesSent, std::int32_t) override
    {
        CallDepth::eventArrives();
        sent += bytesSent;
    }

    bool ended() const
    {
        for (const std::string& event : events)
            if (event == "disconnected" || event.starts_with("error"))
                return true;
        return false;
    }
    // The events with each run of "data" reports folded into one.
    std::vector<std::string> eventKinds() const
    {
        std::vector<std::string> kinds;
        for (const std::string& event : events)
            if (kinds.empty() || event != "data" || kinds.back() != "data")
                kinds.push_back(event);
        return kinds;
    }

    std::vector<std::string> events;
    std::string received;
    std::int64_t sent = 0;
    // How many data reports the client lets pass without reading.
    int unreadDataEvents = 0;
    // What the client does on an event, as a call into the endpoint.
    std::function<void(RecordingClient&, const endpointRef&, const std::string&)> react;

private:
    void record(const endpointRef& e, const std::string& event)
    {
        CallDepth::eventArrives();
        events.push_back(event);
        if (react)
            calling([&] { react(*this, e, event); });
    }
};

class RecordingListenerClient : public listenerClient {
public:
    void listenerClose() override {}
    void listenerBound() override {}
    void listenerNewConnection(const endpointRef& e) override
    {
        CallDepth::eventArrives();
        connections.push_back(e);
        if (takeOver)
            calling([&] { takeOver(e); });
    }
    void listenerError(std::int32_t code, const std::shared_ptr<listener>& l) override
    {
        CallDepth::eventArrives();
        errors.push_back(code);
        failed = l;
    }

    std::vector<endpointRef> connections;
    std::vector<std::int32_t> errors;
    std::shared_ptr<listener> failed;
    // What the listener client does with each accepted connection, as a
    // call into it; nothing when unset.
    std::function<void(const endpointRef&)> takeOver;
};

class SocketTest : public ::testing::Test {
protected:
    SocketTest()
    {
        CallDepth::reentered() = false;
        app.log = &log;
    }
    ~SocketTest() override
    {
        EXPECT_FALSE(CallDepth::reentered()) << "an event arrived from inside a call the test made";
        EXPECT_TRUE(app.quitCodes.empty()) << "something reached the fatal reporter";
    }

    template <class Condition> static bool waitFor(Condition done) { return processEventsUntil(done, eventTimeoutMs); }

    // Runs every event queued so far, so that a test can tell that a call
    // queued nothing.
    static void runQueuedEvents()
    {
        bool reached = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitFor([&] { return reached; }));
    }

    TestApplication app;
    CapturedLog log{10};
};

} // namespace velloq::testing::sockets
