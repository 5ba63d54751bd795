/*
 * Gives each test a scratch folder, an application object and one set of shared collaborators,
 * which services() hands to every window a test opens. The constructor makes the folders,
 * describes the primary screen to the application and stores the "File" action before the test
 * body runs. Messages and item lists built by the helpers feed the windows; what the windows ask
 * for then shows in the opener's lines and the marker's count. Windows passed through keep() are
 * deleted in the destructor, while the objects they were given still exist.
 */
#pragma once
// What the arrival alert tests share: real user settings whose "File"
// action saves into a scratch folder, a real window-state file, the table of
// alert windows, an icon mark, and an opener that records what it is asked
// instead of reaching the desktop.
#include "app/notification.h"
#include "messages/messagekeys.h"
#include "settings/autosavestate.h"
#include "settings/oxprefs.h"
#include "settings/receivingaction.h"
#include "support/recordingapplication.h"
#include "support/scratchfolder.h"
#include "ui/dialogs/arrivalalertwindow.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing {

class RecordingOpener : public receivedItemOpener {
public:
    void launch(const std::string& path) override { asked.push_back("launch " + path); }
    void openFolder(const std::string& path) override { asked.push_back("open folder " + path); }
    void reveal(const std::vector<std::string>& paths) override
    {
        // The separator is left out only while the text is still empty: "/a" and "/b" are recorded
        // as "reveal /a | /b".
        std::string all;
        for (const std::string& path : paths)
            all += (all.empty() ? "" : " | ") + path;
        asked.push_back("reveal " + all);
    }
    void refuse(const std::string& message, const std::string& explanation) override
    {
        asked.push_back("refuse " + message);
        explanations.push_back(explanation);
    }

    std::vector<std::string> asked;
    std::vector<std::string> explanations;
};

// Holds installs less removals, so 0 after a test means that each mark set was also taken away.
class MarkCounter : public dockMarker {
public:
    bool install() override { return ++up > 0; }
    void remove() override { --up; }
    int up = 0;
};

class ArrivalAlertTest : public ::testing::Test {
protected:
    ArrivalAlertTest()
    {
        std::filesystem::create_directories(files);
        std::filesystem::create_directories(elsewhere);
        // There is a primary screen only once a QGuiApplication exists, so one must be running
        // before the fixture is built.
        const QScreen* screen = QGuiApplication::primaryScreen();
        // ScreenRect is filled top first, then left, height and width, unlike QRect's own x, y,
        // width, height; swapped values would still compile.
        const auto rect = [](const QRect& r) { return ScreenRect{r.top(), r.left(), r.height(), r.width()}; };
        app.screenAreas = {ScreenArea{rect(screen->geometry()), rect(screen->availableGeometry())}};
        prefs->set_("File", std::make_shared<FTreceivingAction>(true, true, true, "Velloq! Strum", 90,
                                                                std::make_shared<autoSaveState>(files.string())));
    }
    // A window that is already gone has left a null QPointer, and deleting null does nothing.
    ~ArrivalAlertTest() override
    {
        // Closed windows wait for an event loop to delete them; none runs here.
        for (const QPointer<WindowAlert>& window : made)
            delete window.data();
    }

    arrivalAlertServices services()
    {
        arrivalAlertServices s;
        s.prefs = prefs;
        s.winStates = winStates;
        s.alerts = alerts;
        // A plain pointer to the fixture's member, so no window may outlive the fixture.
        s.notify = &icon;
        s.opener = opener;
        return s;
    }

    QZmessageRef message(const std::string& from = "bob", const std::string& date = "3900000000")
    {
        // Ids count up from "1" within a test, so two messages from one sender still differ. An
        // empty date leaves the key unset instead of storing an empty value.
        auto msg = std::make_shared<QZmessage>();
        msg->set(messageKey::id, std::to_string(++ids));
        msg->set(messageKey::orig, from);
        msg->set(messageKey::OXtype, "file");
        if (!date.empty())
            msg->set(messageKey::date, date);
        return msg;
    }

    // A received item: a file with the content and mode, or a folder when
    // content is empty and folder is true.
    std::filesystem::path file(const std::string& name, const std::string& content,
                               std::filesystem::perms mode = std::filesystem::perms::owner_read
                                                             | std::filesystem::perms::owner_write)
    {
        const std::filesystem::path path = files / name;
        // The unnamed stream closes at the end of this statement, so the bytes are written before
        // the mode changes; a mode without write permission therefore still gets its content.
        std::ofstream(path, std::ios::binary) << content;
        std::filesystem::permissions(path, mode);
        return path;
    }
    std::filesystem::path folder(const std::string& name)
    {
        std::filesystem::create_directories(files / name);
        return files / name;
    }

    static listRef itemsOf(const std::vector<std::filesystem::path>& paths)
    {
        auto items = std::make_shared<list>();
        for (const auto& path : paths)
            items->append(std::make_shared<FolderItem>(path));
        return items;
    }

    // Windows that a test creates without openWindow() need to pass through here too, or nothing
    // in the fixture deletes them.
    WindowAlert* keep(WindowAlert* window)
    {
        made.emplace_back(window);
        return window;
    }
    WindowAlert* openWindow(const std::vector<std::filesystem::path>& paths, const std::string& from = "bob")
    {
        return keep(new WindowAlert(message(from), itemsOf(paths), services()));
    }

    static void select(WindowAlert& window, const std::vector<int>& rows)
    {
        // Clearing first makes rows the whole selection, not an addition to it. Each row must
        // exist in the list.
        window.files_lb->clearSelection();
        for (int row : rows)
            window.files_lb->item(row)->setSelected(true);
    }

    std::shared_ptr<preferences> openStates()
    {
        // Each call builds a separate object over the same folder and names, so a test can open
        // the states again beside winStates.
        return std::make_shared<preferences>(std::make_shared<FolderItem>(scratch.path()), nullptr, "window states",
                                             "prefs", "Preferences");
    }

    // Declaration order matters: the paths, prefs and winStates below are initialised from this
    // folder, and it is destroyed after them.
    ScratchFolder scratch;
    RecordingApplication app;
    const std::filesystem::path files = scratch / "Velloq! Files";
    const std::filesystem::path elsewhere = scratch / "elsewhere";
    std::shared_ptr<OXprefs> prefs = std::make_shared<OXprefs>(std::make_shared<FolderItem>(scratch.path()));
    std::shared_ptr<preferences> winStates = openStates();
    std::shared_ptr<aHash> alerts = std::make_shared<aHash>();
    std::shared_ptr<MarkCounter> marker = std::make_shared<MarkCounter>();
    // Shares marker, so a test reads the effect of the icon's calls in marker->up.
    iconNotifier icon{marker};
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    int ids = 0;
    std::vector<QPointer<WindowAlert>> made;
};

} // namespace velloq::testing
