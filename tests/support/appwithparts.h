#pragma once
// The application object with its long-lived parts open to a test, which
// looks at them and puts its own node, server, messenger, sound table or
// scan displays in place.
#include "app/velloqapp.h"

namespace velloq::testing {

class AppWithParts : public VelloqApp {
public:
    using VelloqApp::arrivals;
    using VelloqApp::folderData;
    using VelloqApp::mainWindowScanning;
    using VelloqApp::messenger;
    using VelloqApp::myRandomGetter;
    using VelloqApp::networking;
    using VelloqApp::notify;
    using VelloqApp::prefs;
    using VelloqApp::prefsWindowScanning;
    using VelloqApp::router;
    using VelloqApp::server;
    using VelloqApp::soundList;
    using VelloqApp::startBonjour;
    using VelloqApp::startBonjourAfterScan;
    using VelloqApp::startLine;
    using VelloqApp::theIdentity;
    using VelloqApp::theNode;
    using VelloqApp::VelloqApp;
};

} // namespace velloq::testing
