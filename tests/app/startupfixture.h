#pragma once
// The application object through its whole start-up over fresh XDG folders:
// the node listening on the application's loopback address, UDP and DNS-SD
// off, and windows that record what the application asks of them.
#include "app/velloqapp.h"
#include "arrivalfixture.h"
#include "node/nodeparts.h"

#include "support/eventwait.h"
#include "support/testaddresses.h"
#include "support/testeditfield.h"
#include "support/userfolders.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing {

// Whether something accepts connections on the application's address and port.
inline bool listensOn(std::int32_t port)
{
    QTcpSocket socket;
    socket.connectToHost(QString::fromStdString(addresses::appNode), static_cast<quint16>(port));
    // A refused connection ends the attempt at once: the socket is unconnected again.
    processEventsUntil([&] {
        return socket.state() == QAbstractSocket::ConnectedState || socket.state() == QAbstractSocket::UnconnectedState;
    });
    return socket.state() == QAbstractSocket::ConnectedState;
}

class RecordingMainWindow : public mainWindow {
public:
    explicit RecordingMainWindow(std::vector<std::string>& recorded)
        : events(recorded)
    {
    }
    void show() override { events.push_back("main window shown"); }
    std::vector<std::string> pulsingPeople() const override { return pulsing; }
    void stopPulsing() override { events.push_back("pulsing stopped"); }
    void controlPulseTimer(bool, bool, const std::string& name) override { events.push_back("pulse " + name); }
    void setSortByLastName(bool byLast) override { events.push_back("sort by last " + std::to_string(byLast)); }
    void setOnLineUsersColor(Color) override { events.push_back("on-line colour"); }
    void setOffLineUsersColor(Color) override { events.push_back("off-line colour"); }
    void setUserListTextAttributes(const TextAttributesRef&) override { events.push_back("style"); }
    void setHomeColor(Color) override { events.push_back("home colour"); }
    void transparencyPrefChanged(double) override { events.push_back("transparency"); }
    void setHomeHideSpeed(std::int32_t) override { events.push_back("hide speed"); }
    scanningDisplay* scanReports() override { return scans; }

    std::vector<std::string>& events;
    std::vector<std::string> pulsing;
    scanningDisplay* scans = nullptr;
};

class KeptLogWindow : public preferencesWindow {
public:
    EditField& logField() override { return log; }
    scanningDisplay* scanReports() override { return scans; }
    TestEditField log;
    scanningDisplay* scans = nullptr;
};

class RecordingAppWindows : public appWindows {
public:
    RecordingAppWindows(std::vector<std::string>& recorded, arrivalHandling& handling)
        : events(recorded)
        , alerts(recorded, handling)
    {
    }
    std::unique_ptr<mainWindow> makeMainWindow() override
    {
        auto window = std::make_unique<RecordingMainWindow>(events);
        window->scans = mainScans;
        main = window.get();
        return window;
    }
    std::unique_ptr<preferencesWindow> makePreferencesWindow(const FolderItem&) override
    {
        auto window = std::make_unique<KeptLogWindow>();
        window->scans = prefsScans;
        prefs = window.get();
        return window;
    }
    int runQuitOptions() override
    {
        events.push_back("confirm quit");
        return quitAnswer;
    }
    arrivalWindows* arrivals() override { return &alerts; }
    void showDeliveryFailed(const std::string& to, const std::string&, const std::string&, const std::string&) override
    {
        events.push_back("delivery failed to " + to);
    }
    void showNameInUse(const std::string& name, const std::string& address) override
    {
        events.push_back("name " + name + " in use at " + address);
    }

    std::vector<std::string>& events;
    RecordingWindows alerts;
    RecordingMainWindow* main = nullptr;
    KeptLogWindow* prefs = nullptr;
    int quitAnswer = 1;
    // What the windows made next show of a running scan; nullptr: nothing.
    scanningDisplay* mainScans = nullptr;
    scanningDisplay* prefsScans = nullptr;
};

class StartupTest : public ::testing::Test, protected FreshUserFolders {
protected:
    ~StartupTest() override
    {
        if (app->parts().running)
            app->road().quitFinalCleanup();
        app.reset();
        // The timers of the parts just ended go with the deferred deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // open(), then the networking settings of a node of its own on the
    // application's loopback address; set changes them before the node is made.
    void openSettings(const std::function<void(OXnetworking&)>& set = {})
    {
        ASSERT_EQ(app->startup().open(welcome), startupSequence::openResult::running);
        app->parts().networking->set_("listenPort", port);
        app->parts().networking->set_("localAddress", addresses::appNode);
        app->parts().networking->set_("useUDPscan", false);
        app->parts().networking->set_("useRendezvous", false);
        app->parts().networking->set_("useEncryption", false);
        if (set)
            set(*app->parts().networking);
    }

    // The whole start-up.
    void startUp(const std::function<void(OXnetworking&)>& set = {}, bool startedByLoginItem = false)
    {
        openSettings(set);
        ASSERT_TRUE(app->startup().openNetworking());
        ASSERT_TRUE(app->startup().openWindows(windows, startedByLoginItem));
    }

    std::filesystem::path dataFolder() const { return scratch / "data" / "Velloq"; }
    // The running node's parts, which the test looks inside.
    NodeAssembly& nodeParts() { return NodeParts::of(*app->parts().running); }

    const std::int32_t port = addresses::testPort();
    std::vector<std::string> events;
    NamingWelcome welcome;
    std::unique_ptr<VelloqApp> app = std::make_unique<VelloqApp>(std::make_shared<RecordingMarker>(events));
    RecordingAppWindows windows{events, app->parts().arrivals};
};

} // namespace velloq::testing
