// The program as a person runs it: the built velloq, headless, over fresh
// XDG folders that hold a prepared name and networking settings, among them
// a loopback address of its own; node runners talk with it over loopback,
// UDP and DNS-SD are off.
//
// It makes its folders and files for its owner alone, answers a ping, takes
// a folder of files into its auto-save folder with a log line, keeps a
// message for a person who is off-line across a restart until that person
// appears, leaves a second copy to bring it forward and end, and on SIGTERM
// says goodbye and ends with status 0; SIGTERM while its welcome window asks
// for the name ends it as cleanly; without a display it says so and ends
// with status 1. Its log tells where its plug-in came from, and started with
// --rebuild-store it repairs its message store. A file that its full
// auto-save disk cannot take is refused before its sender is told it
// arrived, and arrives once there is room.
// Installed into a prefix of its own, it runs from there with everything it
// needs and writes its login entry anew for itself; run from its build tree,
// it leaves that entry as it is.
#include "peerrunner.h"
#include "startupfixture.h"
#include "support/quietnodeowner.h"

#include "app/storagefolder.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/list.h"
#include "messenger/retrypauses.h"
#include "messenger/returningmail.h"
#include "messenger/storeroom.h"
#include "node/nodeparts.h"
#include "node/runningnode.h"
#include "platform/streams.h"
#include "settings/oxnetworking.h"
#include "settings/vlquseridentity.h"
#include "settings/welcomeprompt.h"
#include "support/eventwait.h"
#include "support/noisebytes.h"
#include "support/smallfilesystem.h"
#include "support/testaddresses.h"
#include "support/testproofs.h"
#include "support/toolrun.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <optional>
#include <set>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using namespace velloq::testing;

const std::string password = "meadow-lantern";

// The program started over the test's fresh folders, headless.
class ProgramRun : public ::testing::Test, protected FreshUserFolders {
protected:
    fs::path configFolder() const { return scratch / "config" / "Velloq"; }
    fs::path dataFolder() const { return scratch / "data" / "Velloq"; }
    fs::path received() const { return scratch / "home" / "Received"; }
    std::string log() const { return fs::exists(dataFolder() / "log") ? readWholeFile(dataFolder() / "log") : ""; }
    bool logHolds(const std::string& fragment) const { return log().find(fragment) != std::string::npos; }

    std::unique_ptr<QProcess> startProgram(const QStringList& arguments = {},
                                           const QString& path = QStringLiteral(VELLOQ_PROGRAM))
    {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((scratch / "config").string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString((scratch / "data").string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((scratch / "run").string()));
        environment.insert("HOME", QString::fromStdString((scratch / "home").string()));
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedChannels);
        program->start(path, arguments);
        EXPECT_TRUE(program->waitForStarted(eventTimeoutMs));
        return program;
    }

    fs::path loginEntry() const { return scratch / "config" / "autostart" / "velloq.desktop"; }
    static constexpr const char* earlierLoginEntry = "[Desktop Entry]\nType=Application\nName=Velloq!\n"
                                                     "Exec=\"/opt/velloq/velloq\" --started-at-login\n"
                                                     "Terminal=false\nX-Velloq-LoginItem=true\n";
    void writeEarlierLoginEntry() const
    {
        fs::create_directories(loginEntry().parent_path());
        writeFileAtomically(loginEntry(), earlierLoginEntry);
    }

    // SIGTERM; the exit status, or nullopt when it did not end by itself.
    static std::optional<int> terminate(QProcess& program)
    {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        if (!program.waitForFinished(eventTimeoutMs) || program.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return program.exitCode();
    }
};

class ProgramTest : public ProgramRun {
protected:
    void SetUp() override { prepare(); }

    std::set<std::string> storedMessages() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dataFolder() / "messages"))
            names.insert(entry.path().filename().string());
        return names;
    }

    // What a person has set before: the name, where files go, the log level,
    // the port and password; and one message to Olga, who was off-line when
    // it was sent and is still to get it.
    void prepare()
    {
        const auto storage = storageFolder::getFolderStorage();
        const auto dataStorage = storageFolder::getFolderData();
        ASSERT_TRUE(storage && dataStorage);
        OXprefs prefs(std::make_shared<FolderItem>(*storage));
        prefs.set_("logLevel", std::int32_t(5));
        prefs.set_("File", receiving(false, false, false, "", 0, received().string()));
        prefs.save();
        NamingWelcome welcome;
        VLQuserIdentity identity(std::make_shared<FolderItem>(*dataStorage), welcome);
        OXnetworking networking(std::make_shared<FolderItem>(*dataStorage));
        networking.set_("listenPort", port);
        networking.set_("localAddress", addresses::programNode);
        networking.set_("useUDPscan", false);
        networking.set_("useRendezvous", false);
        networking.set_("netPass", password);
        networking.save();

        NodeSettings settings;
        settings.name = "Ann Lee";
        settings.version = "0.1.0";
        settings.dataFolder = *dataStorage;
        settings.port = port;
        settings.useEncryption = false;
        settings.messenger = NodeSettings::Messenger::relaying;
        // The message to Olga waits a messenger's own period, not the
        // program's ten seconds: it must still be waiting at a test's last
        // start, however long a loaded machine takes to get there.
        settings.returnAfter = ReturningMail::defaultReturnAfterDelta;
        QuietNodeOwner owner;
        // On the heap: the sender thread reads it from a stack of its own.
        auto running = std::make_unique<RunningNode>(std::move(settings), owner);
        QZnode& node = NodeParts::of(*running).node();
        node.destinations()->addTCPIP("Ben Ode", addresses::programPeer, false, "", "0.1.0", "", true,
                                      TestProofs::trusted());
        node.destinations()->addTCPIP("Olga Sand", addresses::programLatecomer, false, "", "0.1.0", "", true,
                                      TestProofs::trusted());
        QZmessenger& messenger = *NodeParts::of(*running).engine();
        auto to = std::make_shared<list>();
        to->append("Olga Sand");
        auto extras = std::make_shared<Dictionary>();
        extras->setValue(messageKey::OXtype, "message");
        messenger.sendAsync("4242", "kept for Olga", to, nullptr, nullptr, extras, 0);
        // The sender thread holds the messenger until it has stored and
        // queued the message; the running node and its server messenger
        // hold it besides.
        ASSERT_TRUE(processEventsUntil(
            [&] { return NodeParts::of(*running).serverMessenger()->sharedEngine().use_count() == 2; }));
        ASSERT_TRUE(messenger.messages()->defined("4242"));
        node.destinations()->save();
        ASSERT_TRUE(TestProofs::saveNow(*node.destinations()));
        running->close();
        running.reset();
        ASSERT_EQ(storedMessages().size(), 1u);
        keptForOlga = *storedMessages().begin();
    }

    // Pings the program from the runner until it answers with its name; the
    // answer makes the runner know it.
    bool answersPing(RunnerProcess& runner)
    {
        for (int attempt = 0; attempt < 60; ++attempt) {
            std::size_t at = 0;
            runner.command({"ping", addresses::programNode});
            const auto line = runner.waitForLine({"pinged", addresses::programNode}, eventTimeoutMs, seen, &at);
            seen = at + 1;
            if (line && line->size() == 3 && (*line)[2] == "Ann Lee")
                return true;
            processEventsUntil([] { return false; }, 250);
        }
        return false;
    }

    RunnerSettings runner(const std::string& name, const std::string& address, const std::string& folder) const
    {
        RunnerSettings settings = peerRunner(name, address, port, scratch / folder);
        settings.password = password;
        return settings;
    }

    const std::int32_t port = addresses::testPort();
    logger preparingLog;
    // The store's file of the message to Olga.
    std::string keptForOlga;
    std::size_t seen = 0;
};

TEST_F(ProgramTest, RunsReceivesKeepsMailAndQuitsCleanlyAcrossTwoStarts)
{
    RunnerProcess ben(runner("Ben Ode", addresses::programPeer, "ben"));
    ASSERT_TRUE(ben.ready());
    writeEarlierLoginEntry();
    auto first = startProgram();
    ASSERT_TRUE(answersPing(ben));
    // Run from its build tree, it leaves the login entry as it is.
    EXPECT_EQ(readWholeFile(loginEntry()), earlierLoginEntry);
    EXPECT_TRUE(logHolds("the autostart entry is left as it is: this program runs from its build tree")) << log();

    // Its folders and files are its owner's alone.
    for (const fs::path& top : {configFolder(), dataFolder()}) {
        EXPECT_EQ(modeOf(top), 0700u) << top;
        for (const auto& entry : fs::recursive_directory_iterator(top))
            EXPECT_EQ(modeOf(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
    }

    fs::create_directories(scratch / "out" / "Photos" / "inner");
    writeFileAtomically(scratch / "out" / "Photos" / "inner" / "a.jpg", "aaaa");
    writeFileAtomically(scratch / "out" / "Photos" / "b.txt", "bbbb");
    ben.command({"attach-as", "file", "m1", "Ann Lee", "holiday", (scratch / "out" / "Photos").string()});
    EXPECT_EQ(ben.waitForLine({"finished", "m1", "Ann Lee"}, eventTimeoutMs),
              (Fields{"finished", "m1", "Ann Lee", ""}));
    EXPECT_TRUE(processEventsUntil([&] { return logHolds("Items from Ben Ode arrived"); }, eventTimeoutMs)) << log();
    EXPECT_EQ(readWholeFile(received() / "Photos" / "inner" / "a.jpg"), "aaaa");
    EXPECT_EQ(readWholeFile(received() / "Photos" / "b.txt"), "bbbb");

    // The first scan finds Ben where he was last; Olga is not there, so her
    // message stays in the store.
    EXPECT_TRUE(processEventsUntil([&] { return logHolds("Ben Ode came on-line"); }, eventTimeoutMs)) << log();
    EXPECT_TRUE(storedMessages().contains(keptForOlga)) << log();

    // A second copy brings the first forward and ends; the first runs on.
    auto second = startProgram();
    EXPECT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(answersPing(ben));

    // The quit road: Ben hears the goodbye, and the program ends with 0.
    const std::size_t beforeQuit = ben.lines().size();
    EXPECT_EQ(terminate(*first), std::optional<int>(0));
    EXPECT_TRUE(ben.waitForLine({"status", "Ann Lee", "2"}, eventTimeoutMs, beforeQuit)) << "no goodbye reached Ben";
    EXPECT_TRUE(storedMessages().contains(keptForOlga));

    // Olga appears; the next start finds everything as it was and the
    // first scan finds her, so the kept message goes to her and leaves the store.
    RunnerProcess olga(runner("Olga Sand", addresses::programLatecomer, "olga"));
    ASSERT_TRUE(olga.ready());
    const std::string firstRunLog = log();
    auto again = startProgram();
    ASSERT_TRUE(answersPing(ben));
    const auto delivered = olga.waitForLine({"message", "msg", "Ann Lee"}, eventTimeoutMs);
    EXPECT_TRUE(olga.waitForLine({"pair", "text", "kept for Olga"}, eventTimeoutMs));
    EXPECT_TRUE(delivered) << log();
    EXPECT_TRUE(processEventsUntil([&] { return !storedMessages().contains(keptForOlga); }, eventTimeoutMs));
    EXPECT_EQ(readWholeFile(received() / "Photos" / "b.txt"), "bbbb");
    EXPECT_TRUE(log().starts_with(firstRunLog));
    EXPECT_EQ(terminate(*again), std::optional<int>(0));
}

// The program's auto-save folder lies on a small disk of its own that is
// full: a file from a peer is refused before the peer is told it arrived,
// in words the peer logs, and the peer keeps it and carries it again once
// there is room.
TEST_F(ProgramTest, AFileItsFullAutoSaveDiskCannotTakeIsRefusedBeforeItsSenderIsToldAndArrivesOnceThereIsRoom)
{
    SmallFileSystem disk(received(), "72m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    ASSERT_TRUE(disk.fill());
    const fs::path sent = scratch / "out" / "big.bin";
    fs::create_directories(sent.parent_path());
    writeFileAtomically(sent, noiseBytes(4u << 20));
    RunnerSettings benSettings = runner("Ben Ode", addresses::programPeer, "ben");
    benSettings.options = {"--messenger", "600", "--app-messenger", "1", "--manual-clock", "1", "--log-level", "6"};
    RunnerProcess ben(benSettings);
    ASSERT_TRUE(ben.ready());
    auto program = startProgram();
    ASSERT_TRUE(answersPing(ben));
    const auto benLogged = [&](const std::string& fragment) {
        return std::ranges::any_of(ben.lines(), [&](const Fields& line) {
            return line.size() == 2 && line[0] == "log" && line[1].find(fragment) != std::string::npos;
        });
    };

    ben.command({"mail", "3001", "Ann Lee", "the big file", sent.string()});
    const std::string refused = std::string("Delivery to Ann Lee failed (recipient did not accept the message and "
                                            "gave the error message: ")
                                + storeRoom::refusalNoRoomForItems + ")";
    ASSERT_TRUE(processEventsUntil([&] { return benLogged(refused); }, eventTimeoutMs)) << log();
    EXPECT_TRUE(logHolds("refused message \"3001\" from \"Ben Ode\" before its attachments came: "
                         + std::string(storeRoom::refusalNoRoomForItems)))
        << log();
    EXPECT_FALSE(benLogged("Items to Ann Lee delivered"));
    EXPECT_FALSE(logHolds("Items from Ben Ode arrived")) << log();

    disk.makeRoom();
    ben.command({"advance", std::to_string(RetryPauses::refusalPauseMilliseconds)});
    ASSERT_TRUE(processEventsUntil([&] { return logHolds("Items from Ben Ode arrived"); }, eventTimeoutMs)) << log();
    EXPECT_EQ(readWholeFile(received() / "big.bin"), noiseBytes(4u << 20));
    EXPECT_TRUE(processEventsUntil([&] { return benLogged("Items to Ann Lee delivered"); }, eventTimeoutMs));
    EXPECT_FALSE(fs::exists(dataFolder() / "Kept Items")) << log();
    EXPECT_EQ(terminate(*program), std::optional<int>(0));
}

// The first start asks for the name in the welcome window; a logout then
// (SIGTERM) ends the program as the window's Cancel does, with status 0,
// and leaves no identity and nothing half-written behind.
TEST_F(ProgramRun, SIGTERMWhileTheWelcomeWindowAsksEndsTheStartCleanly)
{
    auto program = startProgram();
    // The data folder is made just before the window asks, after the
    // program has set up its handling of the signal.
    ASSERT_TRUE(
        processEventsUntil([&] { return fs::is_directory(dataFolder()) || program->state() != QProcess::Running; }));
    ASSERT_EQ(program->state(), QProcess::Running);
    EXPECT_EQ(terminate(*program), std::optional<int>(0));
    EXPECT_FALSE(fs::exists(dataFolder() / "identity"));
    for (const fs::path& top : {configFolder(), dataFolder()})
        for (const auto& entry : fs::recursive_directory_iterator(top))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left half-written: " << entry.path();
}

// Without a display the program says which one it could not connect to and
// ends with status 1, as its manual page says, instead of Qt's abort with
// its advice to reinstall.
TEST_F(ProgramRun, WithoutADisplayItSaysSoAndEndsWithStatusOne)
{
    const struct {
        const char* what;
        QString display;
    } cases[] = {
        {"none named", {}},
        {"one that nobody serves", QStringLiteral(":64999")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("DISPLAY");
        if (!c.display.isEmpty())
            environment.insert("DISPLAY", c.display);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(VELLOQ_PROGRAM), {});
        ASSERT_TRUE(program.waitForFinished(eventTimeoutMs));
        const std::string said = program.readAll().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said;
        EXPECT_EQ(program.exitCode(), 1) << said;
        EXPECT_NE(said.find("velloq: cannot connect to a display"), std::string::npos) << said;
        EXPECT_EQ(said.find("Reinstalling"), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(dataFolder())) << "nothing was made";
    }
}

// An option the program does not take is refused with status 2 and the
// usage before any display is needed, while Qt's own options still reach
// the Qt application: with -platform xcb and no display, it is Qt that
// finds none.
TEST_F(ProgramRun, RefusesAnUnknownOptionBeforeItNeedsADisplay)
{
    const struct {
        QStringList arguments;
        int status;
        const char* said;
    } cases[] = {
        {{QStringLiteral("-h")}, 2, "velloq: unknown argument \"-h\"\nUsage: velloq"},
        {{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--bogus")},
         2,
         "unknown argument \"--bogus\""},
        {{QStringLiteral("-platform"), QStringLiteral("xcb")}, 1, "velloq: cannot connect to a display"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("DISPLAY");
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(VELLOQ_PROGRAM), c.arguments);
        ASSERT_TRUE(program.waitForFinished(eventTimeoutMs));
        const std::string said = program.readAll().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said;
        EXPECT_EQ(program.exitCode(), c.status) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(dataFolder())) << "nothing was made";
    }
}

// Installing and packaging take their time on a loaded machine.
constexpr int packagingTimeoutMs = 5 * eventTimeoutMs;

QString qt(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Installed with cmake --install into a prefix of the test's own, the
// program runs from there: it loads its plug-in and finds its resources
// from its own folder, answers a ping and ends with 0 on SIGTERM. The
// desktop entry, the icon, the description and the manual are in place.
TEST_F(ProgramTest, RunsInstalledUnderAPrefixOfItsOwn)
{
    fs::create_directories(scratch / "prefix");
    const fs::path prefix = fs::canonical(scratch / "prefix");
    const ToolRun install = runTool(VELLOQ_CMAKE, {"--install", VELLOQ_BUILD_DIR, "--prefix", qt(prefix)},
                                    ToolOutput::none, packagingTimeoutMs);
    ASSERT_TRUE(install.succeeded()) << install.exitCode;
    for (const char* file :
         {"bin/velloq", "lib/velloq/plugins/libmacbinary.so", "share/velloq/aboutBox.png",
          "share/velloq/Velloq! Bing.wav", "share/applications/org.velloq.Velloq.desktop",
          "share/metainfo/org.velloq.Velloq.metainfo.xml", "share/icons/hicolor/16x16/apps/velloq.png",
          "share/icons/hicolor/256x256/apps/velloq.png", "share/doc/velloq/manual.html", "share/doc/velloq/copyright",
          "share/doc/velloq/changelog.gz", "share/man/man1/velloq.1.gz"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    if (const QString appstream = QStandardPaths::findExecutable("appstreamcli"); !appstream.isEmpty()) {
        const QString metainfo = qt(prefix / "share/metainfo/org.velloq.Velloq.metainfo.xml");
        const ToolRun validation =
            runTool(appstream, {"validate", "--no-net", metainfo}, ToolOutput::none, packagingTimeoutMs);
        EXPECT_TRUE(validation.succeeded()) << validation.exitCode;
    }

    // The login entry an earlier version wrote, without TryExec, for a
    // program since moved.
    writeEarlierLoginEntry();

    RunnerProcess ben(runner("Ben Ode", addresses::programPeer, "ben"));
    ASSERT_TRUE(ben.ready());
    auto program = startProgram({}, qt(prefix / "bin" / "velloq"));
    ASSERT_TRUE(answersPing(ben));
    EXPECT_TRUE(logHolds("plug-in loaded from " + (prefix / "lib/velloq/plugins/libmacbinary.so").string())) << log();
    EXPECT_TRUE(logHolds("pictures and built-in sounds from " + (prefix / "share/velloq").string())) << log();
    // Each start writes it anew, for this program.
    const std::string entry = readWholeFile(loginEntry());
    EXPECT_NE(entry.find("\nTryExec=" + (prefix / "bin" / "velloq").string() + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=\"" + (prefix / "bin" / "velloq").string() + "\" --started-at-login\n"),
              std::string::npos)
        << entry;
    EXPECT_EQ(terminate(*program), std::optional<int>(0));
}

// cpack -G DEB makes the Debian package of that installation under /usr,
// naming what it needs to run, with its manual page and changelog; where
// cpack's Debian tools are. Where lintian is, it finds no error and nothing
// to warn of.
TEST(Package, TheDebianPackageHoldsTheInstallationAndNamesWhatItNeeds)
{
    if (QStandardPaths::findExecutable("dpkg-deb").isEmpty()
        || QStandardPaths::findExecutable("dpkg-shlibdeps").isEmpty())
        GTEST_SKIP() << "no dpkg-deb and dpkg-shlibdeps here";
    ScratchFolder out;
    const ToolRun packing =
        runTool(VELLOQ_CPACK,
                {"-G", "DEB", "--config", QStringLiteral(VELLOQ_BUILD_DIR "/CPackConfig.cmake"), "-B", qt(out.path())},
                ToolOutput::none, packagingTimeoutMs);
    ASSERT_TRUE(packing.succeeded()) << packing.exitCode;
    fs::path package;
    for (const auto& entry : fs::directory_iterator(out.path()))
        if (entry.path().extension() == ".deb")
            package = entry.path();
    ASSERT_FALSE(package.empty());
    EXPECT_TRUE(package.filename().string().starts_with("velloq_")) << package;

    const ToolRun depends = runTool("dpkg-deb", {"--field", qt(package), "Depends"}, ToolOutput::standardOutput);
    ASSERT_TRUE(depends.succeeded()) << depends.exitCode;
    // libcrypto is loaded as a password needs it, unseen by dpkg-shlibdeps.
    for (const char* needed : {"libqt6widgets6", "libqt6multimedia6", "libsodium23", "libavahi-client3",
                               "gstreamer1.0-plugins-good", "libssl3"})
        EXPECT_NE(depends.output.find(needed), std::string::npos) << needed << " is not in: " << depends.output;
    // xdg-open, where the desktop has not brought it, opens received files
    // and the manual with the desktop's programs.
    const ToolRun recommends = runTool("dpkg-deb", {"--field", qt(package), "Recommends"}, ToolOutput::standardOutput);
    ASSERT_TRUE(recommends.succeeded()) << recommends.exitCode;
    EXPECT_NE(recommends.output.find("xdg-utils"), std::string::npos) << recommends.output;
    const ToolRun contents = runTool("dpkg-deb", {"--contents", qt(package)}, ToolOutput::standardOutput);
    ASSERT_TRUE(contents.succeeded()) << contents.exitCode;
    for (const char* file :
         {"./usr/bin/velloq", "./usr/lib/velloq/plugins/libmacbinary.so", "./usr/share/velloq/aboutBox.png",
          "./usr/share/applications/org.velloq.Velloq.desktop", "./usr/share/icons/hicolor/48x48/apps/velloq.png",
          "./usr/share/doc/velloq/manual.html", "./usr/share/doc/velloq/copyright",
          "./usr/share/doc/velloq/changelog.gz", "./usr/share/man/man1/velloq.1.gz"})
        EXPECT_NE(contents.output.find(file), std::string::npos) << file;

    if (QStandardPaths::findExecutable("lintian").isEmpty())
        return;
    const ToolRun lintian = runTool("lintian", {"--fail-on", "error,warning", "--allow-root", qt(package)},
                                    ToolOutput::merged, packagingTimeoutMs);
    EXPECT_TRUE(lintian.succeeded()) << lintian.exitCode << "\n" << lintian.output;
}

// The plug-in is loaded once the log is open, so its line is in the log.
TEST_F(ProgramTest, TheLogTellsWhereTheMacBinaryPlugInCameFrom)
{
    auto program = startProgram();
    EXPECT_TRUE(processEventsUntil([&] { return logHolds("plug-in loaded from "); })) << log();
    EXPECT_EQ(terminate(*program), std::optional<int>(0));
}

// Started with --rebuild-store, the program repairs its store before it
// opens it: a message without its envelope is set aside in "Rebuilt Items",
// an envelope without its message goes, and the message to Olga stays.
TEST_F(ProgramTest, RebuildsTheStoreWhenAsked)
{
    writeFileAtomically(dataFolder() / "messages" / "777", "no envelope\r\n");
    writeFileAtomically(dataFolder() / "envelopes" / "778", "no message\r\n");
    auto program = startProgram({"--rebuild-store"});
    EXPECT_TRUE(processEventsUntil([&] { return logHolds("the message store was rebuilt"); })) << log();
    EXPECT_TRUE(fs::exists(dataFolder() / "Rebuilt Items" / "777"));
    EXPECT_FALSE(fs::exists(dataFolder() / "messages" / "777"));
    EXPECT_FALSE(fs::exists(dataFolder() / "envelopes" / "778"));
    EXPECT_EQ(storedMessages(), std::set<std::string>{keptForOlga});
    EXPECT_TRUE(fs::exists(dataFolder() / "envelopes" / keptForOlga));
    EXPECT_EQ(terminate(*program), std::optional<int>(0));
}

} // namespace
} // namespace velloq
