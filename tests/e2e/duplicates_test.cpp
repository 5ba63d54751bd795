// A message reaches its destination once, whatever happens on the way: a
// sender killed in the middle of a burst sends again, after its restart,
// what it had not recorded as delivered, and the destination takes nothing
// twice; a recorded enciphered connection played back from another address
// is answered as taken and stores nothing. Both nodes are node runners with
// messengers; a test program in between records the connection.
#include "e2efixture.h"
#include "mailrunners.h"
#include "peersocket.h"
#include "processfigures.h"

#include "support/testaddresses.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
const std::string& recorderAddress = addresses::e2eC;
constexpr int burst = 50;

class DuplicatesTest : public MailRunnerTest {
protected:
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address,
                                         const std::string& password = {})
    {
        RunnerSettings settings{name, address, port, scratch / name, password};
        settings.options = {"--messenger", "600", "--log-level", "5"};
        return startListening(settings);
    }

    // The texts of the messages the runner took, each as often as it came.
    static std::multiset<std::string> textsTaken(const RunnerProcess& runner)
    {
        std::multiset<std::string> texts;
        for (const Fields& line : runner.lines())
            if (line.size() == 3 && line[0] == "pair" && line[1] == "text")
                texts.insert(line[2]);
        return texts;
    }

    static bool fileHolds(const std::filesystem::path& file, const std::string& text)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos;
    }

    const std::int32_t port = addresses::testPort();
};

TEST_F(DuplicatesTest, ASenderKilledInTheMiddleOfABurstDeliversEveryMessageExactlyOnce)
{
    auto bob = start("bob", bobAddress);
    auto ann = start("ann", annAddress);
    ann->command({"know", "bob", bobAddress});
    ping(*ann, bobAddress);
    // ann saves its list of people a moment after bob came on-line, on a
    // loaded machine before the kill: the restarted ann reads bob from it as
    // on-line, and his answer to its ping changes nothing.
    ASSERT_TRUE(processEventsUntil([&] { return fileHolds(scratch / "ann" / "Velloq! users", "bob"); }));
    for (int i = 0; i < burst; ++i)
        ann->command({"send", std::to_string(5001 + i), "bob", "burst " + std::to_string(i)});
    ASSERT_TRUE(processEventsUntil([&] { return messagesReceived(*bob) >= 10; }));
    ann->kill();
    const std::size_t beforeTheKill = messagesReceived(*bob);

    QElapsedTimer delivering;
    delivering.start();
    ann = start("ann", annAddress);
    ping(*ann, bobAddress);
    ASSERT_TRUE(processEventsUntil([&] { return storeIsEmpty("ann"); })) << "ann still holds " << storeListing("ann");
    const auto took = delivering.elapsed();
    settle({ann.get(), bob.get()});

    const std::multiset<std::string> texts = textsTaken(*bob);
    for (int i = 0; i < burst; ++i)
        EXPECT_EQ(texts.count("burst " + std::to_string(i)), 1u) << "burst " << i;
    EXPECT_EQ(messagesReceived(*bob), static_cast<std::size_t>(burst));
    std::cout << "figures: " << beforeTheKill << " of " << burst << " arrived before the kill; " << texts.size()
              << " taken in all, " << (texts.size() - std::set<std::string>(texts.begin(), texts.end()).size())
              << " twice; the rest delivered " << took << " ms after the restart; receiver "
              << figuresOf(bob->pid()).text() << "; restarted sender " << figuresOf(ann->pid()).text() << std::endl;
}

TEST_F(DuplicatesTest, ARecordedConnectionPlayedBackIsTakenOnceAndStoresNothing)
{
    auto bob = start("bob", bobAddress, networkPassword);
    auto ann = start("ann", annAddress, networkPassword);
    // ann reaches bob through the recorder, which passes every byte on.
    QTcpServer recorder;
    ASSERT_TRUE(recorder.listen(QHostAddress(QString::fromStdString(recorderAddress)), static_cast<quint16>(port)));
    ann->command({"know", "bob", recorderAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ann->command({"send", "6001", "bob", "said once"});

    ASSERT_TRUE(processEventsUntil([&] { return recorder.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> fromAnn(recorder.nextPendingConnection());
    QTcpSocket toBob;
    ASSERT_TRUE(toBob.bind(QHostAddress(QString::fromStdString(recorderAddress))));
    toBob.connectToHost(QString::fromStdString(bobAddress), static_cast<quint16>(port));
    std::string recorded;
    ASSERT_TRUE(processEventsUntil([&] {
        // What bob is written before his end answers waits in the socket.
        const QByteArray out = fromAnn->readAll();
        recorded += out.toStdString();
        if (!out.isEmpty())
            toBob.write(out);
        const QByteArray back = toBob.readAll();
        if (!back.isEmpty())
            fromAnn->write(back);
        return fromAnn->state() != QAbstractSocket::ConnectedState && fromAnn->bytesAvailable() == 0;
    }));
    toBob.close();
    // Nobody answers at the recorder's address any more, where bob knows
    // ann: the played-back claim is judged at once, as one from a person who
    // moved, and the copy is no newer than what came.
    recorder.close();
    ASSERT_TRUE(deliveredAndGone(*ann, "6001"));
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "said once"}));
    ASSERT_TRUE(stored("bob", "6001"));

    // Played back from an address nobody has.
    const int fd = connectAsPeer(bobAddress, port, addresses::e2eReplay, 20);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(sendAll(fd, recorded));
    const std::string reply = replyOn(fd);
    ::close(fd);
    EXPECT_FALSE(reply.empty());
    ASSERT_TRUE(waitForLog(*bob, "arrived before; it is not taken again"));
    settle({bob.get()});
    EXPECT_EQ(messagesReceived(*bob), 1u);
    EXPECT_EQ(textsTaken(*bob).count("said once"), 1u);
    // One message in bob's store, the one that came first.
    std::size_t storedMessages = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch / "bob" / "messages"))
        ++storedMessages;
    EXPECT_EQ(storedMessages, 1u);
}

} // namespace
} // namespace velloq::testing::e2e
