#pragma once
// The preferences window's services over the running application: its three
// settings files, sound table, log, node, name check and network scan, the
// desktop's folder and colour dialogs, and the main window's previews.
#include "app/velloqapp.h"
#include "ui/preferences/preferencestab.h"

namespace velloq {

// The previews on a main window that only takes settings: its shown
// transparency is the last one given (at first the stored "trans"), and it
// never parks, so it has nothing to bring out.
class routedMainWindowPreview : public previewedMainWindow {
public:
    routedMainWindowPreview(routedMainWindow& window, double transparency) : window_(window), shown_(transparency) {}
    double shownTransparency() const override { return shown_; }
    void transparencyPrefChanged(double percent) override;
    void setHomeHideSpeed(std::int32_t speed) override { window_.setHomeHideSpeed(speed); }
    std::int32_t homeState() const override { return 2; }
    void homeGoToEdge(bool) override {}
    void homeGoHome() override {}

private:
    routedMainWindow& window_;
    double shown_;
};

class appPreferencesServices : public preferencesServices {
public:
    explicit appPreferencesServices(VelloqApp& app) : app_(app) {}

    preferences& prefs() override { return *app_.prefs; }
    preferences& networking() override { return *app_.networking; }
    preferences& identity() override { return *app_.theIdentity; }
    sounds* soundList() override { return app_.soundList.get(); }
    logger& theLog() override { return *app_.theLogger; }
    QZnode* node() override { return app_.theNode.get(); }
    // The main window's own previews when set, else those of the routed main window.
    previewedMainWindow* mainWindow() override;
    bool validateName(const std::string& name, bool showAlert) override;
    void scanNetwork() override { app_.networkingParts.scanNetwork(); }
    std::optional<std::string> chooseFolder(const std::string& start) override;
    std::optional<Color> chooseColor(Color start, const std::string& prompt) override;
    void beep() override;
    void announceDeletions(const listRef& names) override;
    bool editScanList(std::string& ranges, std::int32_t& timeout, std::int32_t& maxConnections) override;
    bool bonjourAvailable() override { return !(app_.server && app_.server->noBonjour); }

    // The main window's previews, once a main window gives them.
    previewedMainWindow* mainWindowPreviews = nullptr;

private:
    VelloqApp& app_;
    std::unique_ptr<routedMainWindowPreview> routedPreview_;
};

} // namespace velloq
