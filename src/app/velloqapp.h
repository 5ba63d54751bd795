#pragma once
// The application object: the one object of the running program. It owns
// the long-lived parts (appparts.h: settings, log, the running node, sounds,
// windows) and the pieces that act on them, each reaching the parts
// it needs: the start-up (startupsequence.h), the running node's owner, the
// windows' services (each window reaches the part
// it needs through its interface in windowservices.h), the menu commands and
// the quit road. The program makes it before the event loop starts; the
// start-up then fills in the parts.
#include "app/appcommands.h"
#include "app/appnodeowner.h"
#include "app/appparts.h"
#include "app/appwindowservices.h"
#include "app/desktopapplication.h"
#include "app/quitroad.h"
#include "app/startupsequence.h"

#include <QObject>

#include <exception>
#include <memory>

namespace velloq {

class VelloqApp : public DesktopApplication {
public:
    // marker puts the mark on the program's icon; nullptr: there is none.
    explicit VelloqApp(std::shared_ptr<dockMarker> marker);
    ~VelloqApp() override;
    VelloqApp(const VelloqApp&) = delete;
    VelloqApp& operator=(const VelloqApp&) = delete;

    // The installed application object as this class; nullptr when the
    // installed one is of another class or there is none.
    static VelloqApp* instance();

    appParts& parts() { return parts_; }
    startupSequence& startup() { return startup_; }
    quitRoad& road() { return road_; }
    appCommands& commands() { return commands_; }
    windowServices& services() { return services_; }
    appNodeOwner& nodeOwner() { return nodeOwner_; }

    // The application's log, which its node writes to too; nullptr until
    // the start-up makes it.
    logger* theLog() override { return parts_.theLogger.get(); }

    // An exception nothing else caught: the six run-time kinds the program
    // names open the internal-error window while the program is not
    // quitting, and count as handled (true); anything else is not taken.
    bool Event_UnhandledException(const std::exception& e);
    // The program came to the front, or went to the background.
    void Event_Activate();
    void Event_Deactivate();
    void doActivate();
    // Opening the running program again is this desktop's re-open event.
    void reopened() override;

private:
    // The pieces that the running node holds on to come first, so that they
    // outlive the parts.
    appNodeOwner nodeOwner_{parts_, *this};
    appParts parts_;
    quitRoad road_{parts_, *this};
    appCommands commands_{parts_, road_, *this};
    appWindowServices services_{parts_, commands_, road_};
    startupSequence startup_{parts_, nodeOwner_};
    // Watches the application's state for Event_Activate and Event_Deactivate.
    QObject stateWatch_;
};

} // namespace velloq
