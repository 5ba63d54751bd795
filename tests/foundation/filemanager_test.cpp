/*
 * Has items shown by a file manager over D-Bus, on a private bus daemon that each test starts and
 * ends. SetUp reads the bus address from the daemon's output, and connect opens named connections
 * to it, one for a fake file manager and one for the caller. Answers arrive through the Qt event
 * loop, so the tests wait with processEventsUntil. Without a file manager on the bus, the
 * recording application notes the folder opened instead.
 */
#include "foundation/filemanager.h"
#include "support/eventwait.h"
#include "support/recordingapplication.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <fstream>

using namespace velloq;
using velloq::testing::processEventsUntil;
using velloq::testing::RecordingApplication;
using velloq::testing::ScratchFolder;

namespace {

// The desktop's file manager as the bus sees it: records what it was asked
// to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public Q_SLOTS:
    // The bus matches a call by its name and argument types, so the unused second argument has to
    // stay.
    void ShowItems(const QStringList& uris, const QString& /*startupId*/) { shown.push_back(uris); }

public:
    std::vector<QStringList> shown;
};

// A bus of the test's own, started for each test and ended with it. Its
// configuration lists no services, so nothing on the machine is started
// through it.
class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const auto config = scratch / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << scratch.path().string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>";
        // The daemon stays in the foreground, so that bus keeps hold of it, and prints its address
        // on standard output, from which it is read below.
        bus.start(daemon, {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                           QStringLiteral("--config-file=") + QString::fromStdString(config.string())});
        ASSERT_TRUE(bus.waitForStarted(5000));
        ASSERT_TRUE(processEventsUntil([&] { return bus.canReadLine(); }));
        address = QString::fromUtf8(bus.readLine()).trimmed();
    }

    void TearDown() override
    {
        // Qt keeps connections by name: one left open would be handed to the next test although
        // its bus is gone.
        QDBusConnection::disconnectFromBus(QStringLiteral("file manager"));
        QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
        // Nothing runs here when SetUp skipped the test.
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished(5000);
        }
    }

    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address, name); }

    ScratchFolder scratch;
    RecordingApplication app;
    QProcess bus;
    QString address;
};

} // namespace

TEST_F(FileManagerTest, AsksTheFileManagerToShowTheItems)
{
    FakeFileManager fileManager;
    QDBusConnection service = connect(QStringLiteral("file manager"));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));

    fileManager::showItems(connect(QStringLiteral("caller")), {"/home/ada/Down loads/naïve.txt"});

    ASSERT_TRUE(processEventsUntil([&] { return !fileManager.shown.empty(); }));
    // The space becomes %20 and ï, two bytes in UTF-8, becomes %C3%AF, while the slashes stay.
    EXPECT_EQ(fileManager.shown.front(), QStringList{QStringLiteral("file:///home/ada/Down%20loads/na%C3%AFve.txt")});
    // The caller's wait for the answer ends too.
    ASSERT_TRUE(processEventsUntil(
        [] { return QCoreApplication::instance()->findChildren<QDBusPendingCallWatcher*>().isEmpty(); }));
    EXPECT_TRUE(app.openedFolders.empty());
}

TEST_F(FileManagerTest, WithoutAFileManagerOpensTheFolderInstead)
{
    // Nobody owns the file manager's name on this bus, so the call fails and the folder holding
    // the item is opened.
    fileManager::showItems(connect(QStringLiteral("caller")), {"/home/ada/Downloads/report.pdf"});

    ASSERT_TRUE(processEventsUntil([&] { return !app.openedFolders.empty(); }));
    EXPECT_EQ(app.openedFolders, std::vector<std::string>{"/home/ada/Downloads"});
}

#include "filemanager_test.moc"
