#pragma once
// The notice "Delivery Failed": something the user sent came back
// undelivered. It names the items, the recipients, when it was sent and the
// cause the returned mail gives, and opens the log, which holds the details. Every
// returned message gets a notice of its own; several can be open at once,
// and none waits for an answer.
#include "ui/dialogs/noticewindow.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <memory>
#include <string>

namespace velloq {

// The notice's text: the items' names (joined by ", ", in quotes, cut short
// with "…" when long; none when empty) and the recipients as they came
// (plain text, never read for placeholders), so that two returns to one
// person are told apart; the sending day and time in the user's short date
// and long time formats; and the cause in a sentence of its own after the
// notice's words (none when it is empty). sentDate is seconds since 1904 as
// messages carry them; a text that does not begin with a number counts as 0.
QString deliveryFailedText(const std::string& recipients, const std::string& sentDate, const std::string& cause,
                           const std::string& items);

class WindowDeliveryFailed : public noticeWindow {
public:
    // logo: the large logo, or nullptr; showPreferences opens the
    // preferences window on a tab.
    WindowDeliveryFailed(std::shared_ptr<QImage> logo, showPreferencesTab showPreferences);

    // Fills in the explanation and brings the notice to the front. An
    // explanation longer than its lines makes the notice taller, the
    // buttons staying below it.
    void init(const std::string& recipients, const std::string& sentDate, const std::string& cause,
              const std::string& items);

    QLabel* explanation_lbl;
    QPushButton* log_but;
    QPushButton* OK_but;

private:
    void log_but_Action();
    void fitExplanation();

    QWidget* content_;
    showPreferencesTab showPreferences_;
};

// Opens a new notice for one returned message; it deletes itself when closed.
WindowDeliveryFailed* showDeliveryFailed(std::shared_ptr<QImage> logo, showPreferencesTab showPreferences,
                                         const std::string& recipients, const std::string& sentDate,
                                         const std::string& cause, const std::string& items);

} // namespace velloq
