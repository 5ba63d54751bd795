#pragma once
// A stand-in application that also records what the system utilities ask of
// the user interface: alerts (answered from a queue), bringing the windows
// forward, showing and hiding them, and opened folders. It reports the
// screens the test gives it.
#include "support/testapplication.h"

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velloq::testing {

class RecordingApplication : public TestApplication {
public:
    RecordingApplication() = default;
    explicit RecordingApplication(std::vector<ScreenArea> screens)
        : screenAreas(std::move(screens))
    {
    }

    int runStandardAlert(const StandardAlert& alert) override
    {
        events.push_back("alert");
        alerts.push_back(alert);
        if (onAlert)
            onAlert();
        if (answers.empty())
            return alert.whichIsDefaultButton;
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void bringToFront(bool frontWindowOnly) override { events.push_back(frontWindowOnly ? "front window" : "front"); }
    void reopened() override { events.push_back("reopened"); }
    void showHideApplication(bool show) override { events.push_back(show ? "show" : "hide"); }
    void openFolder(const std::string& path) override { openedFolders.push_back(path); }
    std::vector<ScreenArea> screens() const override { return screenAreas; }

    std::vector<std::string> events;
    std::vector<StandardAlert> alerts;
    std::deque<int> answers;
    std::function<void()> onAlert;
    std::vector<std::string> openedFolders;
    std::vector<ScreenArea> screenAreas;
};

} // namespace velloq::testing
