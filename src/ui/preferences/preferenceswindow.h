#pragma once
// The preferences window: made once, hidden, by the start-up and afterwards
// only shown and hidden; it closes for good only when the program quits,
// saving the log and whether it was shown. It carries its own menu bar,
// remembers its frame under "prefs" in the window-state file, and passes its
// buttons, keys and close requests to the frame (preferencesframe.h).
//
// Return presses OK and Escape Cancel; a letter typed with Ctrl and Shift
// goes to the tab shown (the hidden keys).
#include "app/appwindows.h"
#include "app/menucommands.h"
#include "app/scanningdisplay.h"
#include "ui/controls/widgetstatewindow.h"
#include "ui/preferences/logtab.h"
#include "ui/preferences/preferencesform.h"
#include "ui/preferences/preferencesframe.h"
#include "ui/preferences/receivingtab.h"

#include <QMainWindow>

#include <filesystem>
#include <memory>

namespace velloq {

// The window's saved frame under "prefs": a window without a usable stored
// frame is centred on the main screen's usable area, hidden.
class preferencesWindowState : public widgetStateWindow {
public:
    explicit preferencesWindowState(QWidget& window)
        : widgetStateWindow(window)
        , window_(window)
    {
    }
    // Restores the stored frame (which may show the window) or stores a new one.
    void restore(std::shared_ptr<preferences> states) { initWinStates(std::move(states), "prefs"); }
    // At quit: whether the window is shown goes into the state, and the file is saved.
    void recordVisibilityAndSave();

protected:
    void makeNewWindowState() override;

private:
    QWidget& window_;
};

class windowPreferences : public QMainWindow,
                          public preferencesWindow,
                          public scanningDisplay,
                          public closingMenuWindow {
public:
    // Builds the form and the tabs, loads the log field from logFile, fills
    // the sound pop-ups, loads the settings while hidden, then restores the
    // frame stored under "prefs" in winStates (which may show the window).
    windowPreferences(preferencesServices& services, std::shared_ptr<preferences> winStates,
                      std::filesystem::path logFile);
    // The same, keeping the services for the window's life.
    windowPreferences(std::unique_ptr<preferencesServices> services, std::shared_ptr<preferences> winStates,
                      std::filesystem::path logFile);
    // Closes for good when the program quits without closing the window first.
    ~windowPreferences() override;

    // The application's calls.
    void init(bool show, std::int32_t tab) { frame_.init(show, tab); }
    EditField& logField() override { return logField_; }
    void scanning(bool running) override { logTab_->scanning(running); }
    scanningDisplay* scanReports() override { return this; }

    preferencesForm& form() { return *form_; }
    preferencesFrame& frame() { return frame_; }

protected:
    void closeByMenu() override { close(); }
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // At quit: the log saved, the visibility recorded and the states saved.
    void closeForGood();

    std::unique_ptr<preferencesServices> ownedServices_;
    preferencesServices& services_;
    std::filesystem::path logFile_;
    preferencesForm* form_;
    preferencesFrame frame_;
    logFieldText logField_;
    logTabPage* logTab_ = nullptr;
    preferencesWindowState state_{*this};
    bool closed_ = false;
};

} // namespace velloq
