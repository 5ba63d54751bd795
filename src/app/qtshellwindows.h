#pragma once
// The least windows behind the application's interfaces, until the window
// code brings its own: the welcome question for the user's name and the
// internal-error window, each a standard dialog, and a preferences window
// that is never shown and holds the log field.
#include "app/appwindows.h"
#include "app/velloqapp.h"
#include "settings/welcomeprompt.h"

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

} // namespace velloq
