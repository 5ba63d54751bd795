// The connection base: it stays in its owner's dictionary while it lives,
// leaves it exactly once however it ends, and logs how it ended.
#include "transport/qzconn.h"
#include "transport/socketfailure.h"

#include "transport/sendfixture.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

using testing::sending::FakeEndpoint;

// The base on its own, as a subclass makes it.
class PlainConn : public QZconn {
public:
    // Gives the endpoint its reference to the connection before enterQueue runs, so both owners
    // are in place when make returns. With a null endpoint the cast yields null and the dictionary
    // gets the connection without any client being set.
    static std::shared_ptr<PlainConn> make(const endpointRef& e, const DictionaryRef& queue, logger* log)
    {
        // The constructor is private, so std::make_shared could not reach it.
        std::shared_ptr<PlainConn> conn(new PlainConn());
        if (auto fake = std::dynamic_pointer_cast<FakeEndpoint>(e))
            fake->client = conn;
        conn->enterQueue("testConn", e, queue, log);
        return conn;
    }
    void deQueue() override
    {
        // Counted before the base runs, so a repeated end shows up even when no entry is left to
        // remove.
        ++deQueued;
        QZconn::deQueue();
    }
    int deQueued = 0;

private:
    PlainConn() = default;
};

class QZconnTest : public testing::sockets::SocketTest {
protected:
    QZconnTest() { log.logLevel = 5; }
    // A live connection and its endpoint hold each other until it ends.
    ~QZconnTest() override
    {
        // The loop ends only because abort takes the connection out of the dictionary, which moves
        // the next one to key 0.
        while (queue->count() > 0)
            queue->key(0).objectAs<PlainConn>()->abort();
    }

    void makeConn(bool withEndpoint = true)
    {
        conn = PlainConn::make(withEndpoint ? endpointRef(fake) : nullptr, queue, &log);
        weak = conn;
        // Dropping this reference leaves the dictionary and the endpoint's client as owners, so
        // the tests can watch the lifetime through weak.
        conn.reset();
    }
    bool inQueue() const { return queue->count() == 1 && queue->key(0).objectAs<PlainConn>() == weak.lock(); }

    DictionaryRef queue = std::make_shared<Dictionary>();
    std::shared_ptr<FakeEndpoint> fake = std::make_shared<FakeEndpoint>();
    std::shared_ptr<PlainConn> conn;
    std::weak_ptr<PlainConn> weak;
};

TEST_F(QZconnTest, TheDictionaryKeepsALiveConnection)
{
    makeConn();
    ASSERT_TRUE(inQueue());
    EXPECT_TRUE(queue->valueAt(0).booleanValue());
    EXPECT_EQ(weak.lock()->logSource(), "testConn");
    EXPECT_EQ(weak.lock()->lastError(), 0);
}

TEST_F(QZconnTest, ErrorCodesAreKeptAndLoggedByKindInWords)
{
    struct Case {
        std::int32_t code;
        bool levelThreeLine;
    };
    for (const Case c : {Case{103, false}, Case{200, false}, Case{205, false}, Case{105, true}, Case{208, true}}) {
        SCOPED_TRACE(c.code);
        log.clear();
        // Each code needs a fresh endpoint and connection, as an error ends the one it reaches.
        fake = std::make_shared<FakeEndpoint>();
        makeConn();
        // This reference keeps the object readable after the error has removed it from the
        // dictionary.
        const auto live = weak.lock();
        live->endpointError(fake, c.code);
        EXPECT_EQ(live->lastError(), c.code);
        EXPECT_EQ(queue->count(), 0);
        EXPECT_EQ(fake->client, nullptr);
        // Only the level-3 line passes a log level of 5.
        EXPECT_EQ(log.holds("testConn\terror: " + endpointCodeText(c.code)), c.levelThreeLine);
        EXPECT_FALSE(log.holds("host unreachable"));
    }
    log.logLevel = 6;
    // At level 6 these two codes show as plain text without the "error: " prefix. The log is not
    // cleared between them, so the check after the loop can find either line.
    for (const std::int32_t code : {103, 200}) {
        fake = std::make_shared<FakeEndpoint>();
        makeConn();
        weak.lock()->endpointError(fake, code);
        EXPECT_TRUE(log.holds("testConn\t" + endpointCodeText(code))) << code;
    }
    EXPECT_TRUE(log.holds("testConn\tconnection refused"));
}

TEST_F(QZconnTest, APeerThatClosesFinishesTheConnectionWithoutACode)
{
    log.logLevel = 6;
    makeConn();
    const auto live = weak.lock();
    live->endpointDisconnected(fake);
    EXPECT_TRUE(log.holds("disconnected from 127.0.0.3"));
    EXPECT_EQ(live->lastError(), 0);
    EXPECT_EQ(queue->count(), 0);
    EXPECT_FALSE(live->live());
}

TEST_F(QZconnTest, TheQueueIsTheLastOwner)
{
    makeConn();
    fake->client.reset();
    ASSERT_FALSE(weak.expired());
    // The temporary from lock() lives until the end of this statement, so abort runs on a valid
    // object. The object goes right afterwards, which the next line sees.
    weak.lock()->abort();
    EXPECT_TRUE(weak.expired());
}

TEST_F(QZconnTest, AbortWithoutEndpointStillFinishes)
{
    log.logLevel = 6;
    makeConn(false);
    weak.lock()->abort();
    // The "\r" pins the end of the line straight after "connection": without an endpoint no peer
    // is named.
    EXPECT_TRUE(log.holds("testConn\taborting connection\r"));
    EXPECT_EQ(queue->count(), 0);
}

TEST_F(QZconnTest, AbortClosesTheEndpointAtOnceAndNamesThePeer)
{
    log.logLevel = 6;
    makeConn();
    weak.lock()->abort();
    EXPECT_TRUE(fake->aborted);
    EXPECT_TRUE(log.holds("aborting connection to 127.0.0.3"));
    EXPECT_EQ(queue->count(), 0);
}

TEST_F(QZconnTest, ASecondEndLeavesTheDictionaryAlone)
{
    makeConn();
    const auto live = weak.lock();
    live->endpointDisconnected(fake);
    // Another connection now in the dictionary stays there.
    auto other = PlainConn::make(std::make_shared<FakeEndpoint>(), queue, &log);
    live->endpointError(fake, 105);
    live->abort();
    // One call each from the disconnect, the error and the abort. Only the first found an entry to
    // remove, so the other connection is still there.
    EXPECT_EQ(live->deQueued, 3);
    ASSERT_EQ(queue->count(), 1);
    EXPECT_EQ(queue->key(0).objectAs<PlainConn>(), other);
}

TEST_F(QZconnTest, AConnectionTakenOutOfItsDictionaryJustForgetsIt)
{
    makeConn();
    const auto live = weak.lock();
    // Emptied behind the connection's back, so deQueue finds no entry of its own and must still
    // mark the connection as ended.
    queue->clear();
    live->deQueue();
    EXPECT_FALSE(live->live());
    EXPECT_EQ(queue->count(), 0);
}

} // namespace
} // namespace velloq
