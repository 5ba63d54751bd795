#pragma once
// The arrival alert window: one per announced arrival, titled with who sent
// it and when, listing the received files and folders by name. From it the
// user opens the selected items (documents with their applications, folders
// in the file manager), reveals them in the file manager, or, with nothing
// selected, opens the folder that received files are saved to.
//
// Every row's path came from a peer: an item is opened or revealed only when
// it lies inside a folder that received items are saved to, and an item
// that could run when opened is revealed instead (arrivalalertsafety.h).
// Names are shown as plain text.
//
// All alert windows share one saved position, "passwordAlerts" in the
// window-state file. A window that finds no usable state there records the
// frame it really opened with; only a window that was the only alert window
// when it opened records its moves.
#include "app/arrivalwindows.h"
#include "app/menucommands.h"
#include "app/messageheader.h"
#include "foundation/hash.h"
#include "foundation/list.h"
#include "messages/qzmessage.h"
#include "settings/preferences.h"
#include "settings/windowstatealert.h"
#include "ui/controls/widgetstatewindow.h"
#include "ui/dialogs/arrivalalertopener.h"

#include <QDialog>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class iconNotifier;
class WindowAlert;

// What an alert window reaches of the application; each may be empty and
// is then left out.
struct arrivalAlertServices {
    // The user settings: the folder of the File receiving action, and the
    // folder each kind's items are saved to.
    std::shared_ptr<preferences> prefs;
    // The window-state file.
    std::shared_ptr<preferences> winStates;
    // The open alert windows by message id.
    std::shared_ptr<aHash> alerts;
    // The pending mark on the program's icon, dropped when a window closes.
    iconNotifier* notify = nullptr;
    // The header maker that titles the window.
    std::function<std::string(const messageHeader::headerFields&)> makeHeader;
    std::shared_ptr<receivedItemOpener> opener;
};

// An alert window as the application holds it: safe to keep after the
// window has closed, when it answers zeros and moves nothing.
class alertWindowHandle : public arrivalAlertWindow {
public:
    explicit alertWindowHandle(WindowAlert* window)
        : window_(window)
    {
    }
    std::int32_t top() const override;
    std::int32_t left() const override;
    std::int32_t height() const override;
    std::int32_t width() const override;
    std::int32_t frameAbove() const override;
    void moveTo(std::int32_t top, std::int32_t left) override;
    void setUseMyPositionForWindowState(bool use) override;
    WindowAlert* window() const { return window_; }

private:
    QPointer<WindowAlert> window_;
};

class WindowAlert : public QDialog, public closingMenuWindow {
public:
    static constexpr int contentWidth = 410;
    static constexpr int contentHeight = 261;
    static constexpr const char* stateName = "passwordAlerts";

    // Builds the window for the message and its received items (folder
    // items, held as given), enters it in the table of alert windows and
    // shows it where the saved state says. It deletes itself when closed.
    WindowAlert(const QZmessageRef& message, const listRef& items, arrivalAlertServices services);
    ~WindowAlert() override;

    // Titles the window with the sender and the date (seconds, as text).
    void setTitle(const std::string& date);
    // Fills the list from fileList.
    void setFileList();
    // Opens (true) or reveals (false) the selected items; with none
    // selected, opens the folder for received files.
    void openSelectedRows(bool open);
    // Open is enabled exactly while a row is selected.
    void enableOpenButton();

    const std::shared_ptr<alertWindowHandle>& handle() const { return handle_; }
    bool useMyPositionForWindowState() const;
    void setUseMyPositionForWindowState(bool use);
    // Counts up each time an alert window comes to the front.
    std::uint64_t activationStamp() const { return activationStamp_; }

    std::string messageID;
    std::string from;
    // The kind word of the title; nothing sets it, so the title has none.
    std::string messageType;
    listRef fileList;
    // The File receiving action's folder, opened when nothing is selected.
    std::string theAutoSaveFolder;
    std::int32_t fileListUB = -1;
    std::int32_t userListRowHeight = 0;

    QPushButton* open_bvb = nullptr;
    QPushButton* showLocation_bvb = nullptr;
    QListWidget* files_lb = nullptr;
    QPushButton* close_but = nullptr;

protected:
    void closeByMenu() override { close(); }
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Return and Escape both mean Close.
    void accept() override { close(); }
    void reject() override { close(); }

private:
    // The saved-state side of the window, over its frame.
    class alertFrame : public widgetStateWindow, public SharedPositionWindow {
    public:
        alertFrame(WindowAlert& window)
            : widgetStateWindow(window)
            , owner(window)
        {
        }
        void restore(std::shared_ptr<preferences> states) { initWinStates(std::move(states), stateName); }
        bool restoring() const { return initializingWinStates; }

    protected:
        void makeNewWindowState() override;
        bool Moved() override { return !useMyPositionForWindowState; }

    private:
        WindowAlert& owner;
    };

    void makeControls();
    // The folders received items may be opened from.
    std::vector<std::string> itemFolders() const;
    void placeWhereNewWindowsGo();

    arrivalAlertServices services_;
    // The folder the arrival's own kind saved its items to.
    std::string itemsFolder_;
    alertFrame frame_{*this};
    std::shared_ptr<alertWindowHandle> handle_;
    std::uint64_t activationStamp_ = 0;
};

} // namespace velloq
