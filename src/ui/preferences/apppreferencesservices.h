#pragma once
// The preferences window's services over the running application: its three
// settings files, sound table, log, node, name check and network scan, the
// desktop's folder and colour dialogs, and the main window's previews.
#include "app/velloqapp.h"
#include "ui/preferences/preferencestab.h"

namespace velloq {

class appPreferencesServices : public preferencesServices {
public:
    // mainWindow: the main window's previews; nullptr when there is no main window.
    appPreferencesServices(VelloqApp& app, previewedMainWindow* mainWindow) : app_(app), mainWindow_(mainWindow) {}

    preferences& prefs() override { return *app_.prefs; }
    preferences& networking() override { return *app_.networking; }
    preferences& identity() override { return *app_.theIdentity; }
    sounds* soundList() override { return app_.soundList.get(); }
    logger& theLog() override { return *app_.theLogger; }
    QZnode* node() override { return app_.theNode.get(); }
    previewedMainWindow* mainWindow() override { return mainWindow_; }
    bool validateName(const std::string& name, bool showAlert) override;
    void scanNetwork() override { app_.networkingParts.scanNetwork(); }
    std::optional<std::string> chooseFolder(const std::string& start) override;
    std::optional<Color> chooseColor(Color start, const std::string& prompt) override;
    void beep() override;
    void announceDeletions(const listRef& names) override;
    bool editScanList(std::string& ranges, std::int32_t& timeout, std::int32_t& maxConnections) override;
    bool bonjourAvailable() override { return !(app_.server && app_.server->noBonjour); }

private:
    VelloqApp& app_;
    previewedMainWindow* mainWindow_;
};

} // namespace velloq
