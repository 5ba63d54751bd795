#pragma once
// A stand-in for the application object: records message boxes and quit
// requests instead of showing or quitting.
#include "foundation/application.h"

#include <string>
#include <vector>

namespace velloq::testing {

class TestApplication : public Application {
public:
    TestApplication() { setApp(this); }
    ~TestApplication() override { setApp(nullptr); }

    logger* theLog() override { return log; }
    bool quitting() const override { return isQuitting; }
    void quit(int exitCode) override { quitCodes.push_back(exitCode); }
    void showMessageBox(const std::string& text) override { messageBoxes.push_back(text); }

    logger* log = nullptr;
    bool isQuitting = false;
    std::vector<int> quitCodes;
    std::vector<std::string> messageBoxes;
};

} // namespace velloq::testing
