#pragma once
// The program's application object with menu commands that are recorded by
// their own names instead of run, and quitting recorded too; the rest is the
// real application. For the tests of the menus that reach the commands (it
// needs the application library, velloq_app).
#include "app/velloqapp.h"

#include <string>
#include <vector>

namespace velloq::testing {

class CommandRecordingApp : public VelloqApp {
public:
    CommandRecordingApp()
        : VelloqApp(nullptr)
    {
    }

    // The commands that record; in place of the application's own.
    appCommands& commands() { return recording; }
    void quit(int exitCode) override { events.push_back("quit " + std::to_string(exitCode)); }

    std::vector<std::string> events;
    // Quit keeps the application running unless cleared.
    bool keepRunning = true;

private:
    class RecordingCommands : public appCommands {
    public:
        explicit RecordingCommands(CommandRecordingApp& owner)
            : appCommands(owner.parts(), owner.road(), owner)
            , app(owner)
        {
        }
        void menuEditPrefs() override { app.events.push_back("menuEditPrefs"); }
        void menuOpenAutoSaveFolder() override { app.events.push_back("menuOpenAutoSaveFolder"); }
        void menuScanNetwork() override { app.events.push_back("menuScanNetwork"); }
        void menuBringToFront() override { app.events.push_back("menuBringToFront"); }
        void menuHelpLocal() override { app.events.push_back("menuHelpLocal"); }
        void menuZTRwebsite() override { app.events.push_back("menuZTRwebsite"); }
        void menuEmailZTR() override { app.events.push_back("menuEmailZTR"); }
        void menuDownloadPDF() override { app.events.push_back("menuDownloadPDF"); }
        void menuTechSupport() override { app.events.push_back("menuTechSupport"); }
        void menuHelpNewVersion() override { app.events.push_back("menuHelpNewVersion"); }
        void menuAppleAbout() override { app.events.push_back("menuAppleAbout"); }
        bool menuFileQuit() override
        {
            app.events.push_back("menuFileQuit");
            return app.keepRunning;
        }

    private:
        CommandRecordingApp& app;
    };

    RecordingCommands recording{*this};
};

} // namespace velloq::testing
