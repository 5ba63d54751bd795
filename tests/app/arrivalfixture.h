#pragma once
// What the arrival tests share: the arrival handling over real user
// settings, a real sound table whose sounds record their plays, an icon
// mark and alert windows that record what they are asked, and the log kept
// in a field.
#include "app/arrivalhandling.h"
#include "app/arrivalwindows.h"
#include "app/bundleresources.h"
#include "app/notification.h"
#include "app/sounds.h"
#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "platform/threads.h"
#include "settings/autosavestate.h"
#include "settings/oxprefs.h"
#include "settings/receivingaction.h"
#include "support/capturedlog.h"
#include "support/recordingapplication.h"
#include "support/scratchfolder.h"
#include "support/settingsfixture.h"
#include "support/soundfixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing {

class RecordingMarker : public dockMarker {
public:
    explicit RecordingMarker(std::vector<std::string>& recorded)
        : events(recorded)
    {
    }
    bool install() override
    {
        events.push_back("mark");
        return true;
    }
    void remove() override { events.push_back("unmark"); }
    std::vector<std::string>& events;
};

class RecordingAlert : public arrivalAlertWindow {
public:
    RecordingAlert(std::int32_t top, std::int32_t left, bool isFramed = true)
        : framed(isFramed)
        , top_(top)
        , left_(left)
    {
    }
    std::int32_t top() const override { return top_; }
    std::int32_t left() const override { return left_; }
    // An alert window's size with its frame: a title bar of 24 above and
    // borders of 4, which a window has only once the window manager framed it.
    std::int32_t height() const override { return framed ? 290 : 286; }
    std::int32_t width() const override { return framed ? 412 : 408; }
    std::int32_t frameAbove() const override { return framed ? 24 : 0; }
    void moveTo(std::int32_t top, std::int32_t left) override
    {
        top_ = top;
        left_ = left;
        moved = true;
    }
    void setUseMyPositionForWindowState(bool use) override { usesOwnPosition = use; }

    bool framed;
    bool moved = false;
    bool usesOwnPosition = false;

private:
    std::int32_t top_;
    std::int32_t left_;
};

// Opens each alert where a saved state would put it, enters it in the table
// of alert windows and keeps the newest in front.
class RecordingWindows : public arrivalWindows {
public:
    RecordingWindows(std::vector<std::string>& recorded, arrivalHandling& handling)
        : events(recorded)
        , arrivals(handling)
    {
    }
    arrivalAlertWindowRef openAlert(const QZmessageRef& message, const listRef& items) override
    {
        events.push_back("alert from " + message->get(messageKey::orig).textValue() + " with "
                         + std::to_string(items->len()) + " items");
        // As on a real desktop, where the window manager frames the windows
        // shown before, but not yet the new one.
        for (const auto& shown : open)
            shown->framed = true;
        auto w = std::make_shared<RecordingAlert>(savedTop, savedLeft, !framedLate);
        open.insert(open.begin(), w);
        if (arrivals.alerts)
            arrivals.alerts->set(message->get(messageKey::id).textValue(), w);
        return w;
    }
    std::vector<arrivalAlertWindowRef> alertWindowsFrontToBack() override { return {open.begin(), open.end()}; }
    void showAutoSaveLocationMoved(const std::string& path) override { events.push_back("folder made again " + path); }
    void showKeptItem(const attachmentsStuff::keptItem& item) override
    {
        events.push_back("kept " + item.item.pathText());
    }

    std::vector<std::string>& events;
    arrivalHandling& arrivals;
    std::vector<std::shared_ptr<RecordingAlert>> open;
    std::int32_t savedTop = 100;
    std::int32_t savedLeft = 60;
    // True: a window is framed only once the next one opens.
    bool framedLate = false;
};

inline FTreceivingActionRef receiving(bool icon, bool alert, bool sound, const std::string& soundName,
                                      std::int32_t volume, const std::string& folder)
{
    return std::make_shared<FTreceivingAction>(icon, alert, sound, soundName, volume,
                                               std::make_shared<autoSaveState>(folder));
}

class ArrivalTest : public ::testing::Test {
protected:
    ArrivalTest()
    {
        app.log = &log;
        std::filesystem::create_directories(resources);
        for (const char* name : {"Velloq! Bing.wav", "Velloq! Strum.wav", "Velloq! Zoom.wav"})
            std::filesystem::copy_file(std::filesystem::path(VELLOQ_RESOURCES_DIR) / name, resources / name);
        app.screenAreas = {ScreenArea{{0, 0, 900, 1440}, {0, 0, 800, 1440}}};
        prefs->set_("File", receiving(true, true, true, "Velloq! Strum", 90, filesFolder.string()));
        soundList = sounds::create(std::make_shared<RecordingPlayer>(soundPlatform.log), std::nullopt, *prefs,
                                   sounds::sources{soundPlatform, bundle, FolderItem(scratch / "no sounds")});
        arrivals.log = &log;
        arrivals.prefs = prefs.get();
        arrivals.soundList = soundList.get();
        arrivals.icon = &icon;
        arrivals.windows = &windows;
        arrivals.alerts = std::make_shared<aHash>();
    }
    ~ArrivalTest() override { Scheduler::instance().runUntilIdle(); }

    QZmessageRef message(const std::string& kind, const std::string& from = "bob", const std::string& text = {})
    {
        auto msg = std::make_shared<QZmessage>();
        msg->set(messageKey::id, std::to_string(++ids));
        msg->set(messageKey::orig, from);
        msg->set(messageKey::OXtype, kind);
        if (!text.empty())
            msg->set(messageKey::text, text);
        return msg;
    }

    // The plays, marks and windows so far, as the sound table, the marker
    // and the windows recorded them.
    std::vector<std::string> heard()
    {
        std::vector<std::string> all = soundPlatform.log->events;
        all.insert(all.end(), events.begin(), events.end());
        return all;
    }

    FolderItemRef folder() const { return std::make_shared<FolderItem>(scratch.path()); }

    ScratchFolder scratch;
    RecordingApplication app;
    CapturedLog log{5};
    std::vector<std::string> events;
    const std::filesystem::path resources = scratch / "resources";
    const std::filesystem::path filesFolder = scratch / "Velloq! Files";
    RecordingPlatform soundPlatform;
    bundleResources bundle{FolderItem(resources), soundPlatform};
    std::shared_ptr<OXprefs> prefs = std::make_shared<OXprefs>(folder());
    // Made once the built-in sounds are in place.
    soundsRef soundList;
    iconNotifier icon{std::make_shared<RecordingMarker>(events)};
    arrivalHandling arrivals;
    RecordingWindows windows{events, arrivals};
    int ids = 0;
};

} // namespace velloq::testing
