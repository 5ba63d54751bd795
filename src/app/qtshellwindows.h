#pragma once
// The least windows behind the application's interfaces, until the window
// code brings its own: the welcome question for the user's name and the
// internal-error window, each a standard dialog; a main window that is an
// empty window of the program's title; a preferences window that is never
// shown and holds the log field; no confirm-quit dialog, so a quit goes on
// at once; and no arrival alert windows.
#include "app/appwindows.h"
#include "app/velloqapp.h"
#include "settings/welcomeprompt.h"

#include <QMainWindow>
#include <QPlainTextEdit>

namespace velloq {

class QtWelcomePrompt : public WelcomePrompt {
public:
    // Asks until the name is one the program accepts, or the user cancels.
    bool init(std::string& name) override;
};

class QtInternalErrorWindow : public internalErrorWindow {
public:
    void init(const std::string& name) override;
};

// Over the program's main window, which exists from the start and holds the menu bar.
class QtMainWindow : public mainWindow {
public:
    explicit QtMainWindow(QMainWindow& window);
    void show() override;
    std::size_t pulsingRows() const override { return 0; }
    void stopPulsing() override {}
    void controlPulseTimer(bool, bool, const std::string&) override {}
    // The list of people is not drawn yet: its look has nothing to change.
    void setSortByLastName(bool) override {}
    void setOnLineUsersColor(Color) override {}
    void setOffLineUsersColor(Color) override {}
    void setUserListTextAttributes(const TextAttributesRef&) override {}
    void setHomeColor(Color) override {}
    void transparencyPrefChanged(double percent) override;
    void setHomeHideSpeed(std::int32_t) override {}

private:
    QMainWindow& window_;
};

// The log as a plain text field.
class QtLogField : public EditField {
public:
    std::size_t characterCount() const override;
    void removeLeadingCharacters(std::size_t count) override;
    void appendText(const std::string& text) override;

    QPlainTextEdit field;
};

class QtPreferencesWindow : public preferencesWindow {
public:
    explicit QtPreferencesWindow(const FolderItem& logFile);
    EditField& logField() override { return log_; }

private:
    QtLogField log_;
};

class QtAppWindows : public appWindows {
public:
    explicit QtAppWindows(QMainWindow& main) : main_(main) {}
    std::unique_ptr<mainWindow> makeMainWindow() override;
    std::unique_ptr<preferencesWindow> makePreferencesWindow(const FolderItem& logFile) override;
    int runQuitOptions() override { return 1; }
    arrivalWindows* arrivals() override { return nullptr; }
    // A message box that does not wait for its answer.
    void showDeliveryFailed(const std::string& to, const std::string& sentDate, bool items) override;

private:
    QMainWindow& main_;
};

} // namespace velloq
