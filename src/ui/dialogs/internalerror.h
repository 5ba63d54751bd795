#pragma once
// The modal window "Internal Error": an unexpected run-time error reached
// the top of the program. It names the error's kind and lets the user carry
// on (Continue, also Return and Escape) or quit. Quitting takes the
// program's quit road without its questions, so the goodbyes are sent and
// the server and the node are closed as in any other quit.
#include "app/internalerrorwindow.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <string>

namespace velloq {

class WindowQZInternalErrorWindow : public QDialog {
public:
    // quitRoad quits the program without asking.
    explicit WindowQZInternalErrorWindow(std::function<void()> quitRoad);
    ~WindowQZInternalErrorWindow() override;

    // The window reporting now, or nullptr.
    static WindowQZInternalErrorWindow* current();

    // Shows "Internal Error: " and the kind modally until the user answers.
    // A report that comes while the window is open replaces its error line.
    void init(const std::string& typeName);

    QLabel* error_txt;
    QPushButton* quit_but;
    QPushButton* continue_but;

    // Escape and the close box answer Continue.
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void quit_but_Action();

    std::function<void()> quitRoad_;
    bool quitChosen_ = false;
};

// The application's internal-error window: a fresh window for each report.
class internalErrorReporter : public internalErrorWindow {
public:
    // quitRoad: the application's quit road without its questions (the
    // goodbyes, the wait for the send queue and the final clean-up).
    explicit internalErrorReporter(std::function<void()> quitRoad)
        : quitRoad_(std::move(quitRoad))
    {
    }
    void init(const std::string& name) override;

private:
    std::function<void()> quitRoad_;
};

} // namespace velloq
