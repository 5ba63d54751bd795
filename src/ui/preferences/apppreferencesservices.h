#pragma once
// The preferences window's services over the running application: its three
// settings files, sound table, log, node, name check and network scan, the
// desktop's folder and colour dialogs, and the main window's previews.
#include "app/windowservices.h"
#include "settings/oxnetworking.h"
#include "ui/preferences/preferencestab.h"

namespace velloq {

class appPreferencesServices : public preferencesServices {
public:
    // mainWindow: the main window's previews; nullptr when there is no main window.
    appPreferencesServices(preferencesWindowServices& app, previewedMainWindow* mainWindow)
        : app_(app)
        , mainWindow_(mainWindow)
    {
    }

    // The start-up makes the settings files and the log before the window.
    preferences& prefs() override { return *app_.userSettings(); }
    preferences& networking() override { return *app_.networkingSettings(); }
    preferences& identity() override { return *app_.identity(); }
    sounds* soundList() override { return app_.soundTable(); }
    logger& theLog() override { return *app_.theLog(); }
    WindowPeople* node() override { return app_.node(); }
    previewedMainWindow* mainWindow() override { return mainWindow_; }
    bool validateName(const std::string& name, bool showAlert) override { return app_.validateName(name, showAlert); }
    void scanNetwork() override { app_.scanNetwork(); }
    std::optional<std::string> chooseFolder(const std::string& start) override;
    std::optional<Color> chooseColor(Color start, const std::string& prompt) override;
    void beep() override;
    void announceDeletions(const listRef& names) override { app_.announceDeletions(names); }
    bool editScanList(std::string& ranges, std::int32_t& timeout, std::int32_t& maxConnections) override;
    bool bonjourAvailable() override { return app_.bonjourAvailable(); }

private:
    preferencesWindowServices& app_;
    previewedMainWindow* mainWindow_;
};

} // namespace velloq
