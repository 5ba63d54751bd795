#pragma once
// The program's application object, its parts open to the test, with every
// menu command recorded by its own name instead of run, and quitting recorded
// too; the rest is the real application. For the tests of the menus that
// reach the commands (it needs the application library, velloq_app).
#include "support/appwithparts.h"

#include <string>
#include <vector>

namespace velloq::testing {

class CommandRecordingApp : public AppWithParts {
public:
    CommandRecordingApp()
        : AppWithParts(nullptr)
    {
    }
    void menuEditPrefs() override { events.push_back("menuEditPrefs"); }
    void menuOpenAutoSaveFolder() override { events.push_back("menuOpenAutoSaveFolder"); }
    void menuScanNetwork() override { events.push_back("menuScanNetwork"); }
    void menuBringToFront() override { events.push_back("menuBringToFront"); }
    void menuHelpLocal() override { events.push_back("menuHelpLocal"); }
    void menuZTRwebsite() override { events.push_back("menuZTRwebsite"); }
    void menuEmailZTR() override { events.push_back("menuEmailZTR"); }
    void menuDownloadPDF() override { events.push_back("menuDownloadPDF"); }
    void menuTechSupport() override { events.push_back("menuTechSupport"); }
    void menuHelpNewVersion() override { events.push_back("menuHelpNewVersion"); }
    void menuAppleAbout() override { events.push_back("menuAppleAbout"); }
    // Quits unless keepRunning.
    bool menuFileQuit() override
    {
        events.push_back("menuFileQuit");
        return keepRunning;
    }
    void quit(int exitCode) override { events.push_back("quit " + std::to_string(exitCode)); }

    std::vector<std::string> events;
    bool keepRunning = true;
};

} // namespace velloq::testing
