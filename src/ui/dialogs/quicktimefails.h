#pragma once
// The notice that system sounds need a newer QuickTime, with a link to its
// download page. It is shown on the first launch when the sound table finds
// a QuickTime that fails (sounds::quickTimeFails), which never happens on
// this system; the notice stays for when it does. It has no buttons: the
// user closes it with its close box, which destroys it.
#include <QImage>
#include <QLabel>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace velloq {

class WindowQuickTimeFails : public QWidget {
public:
    // The page the link opens.
    static constexpr char downloadPage[] = "https://support.apple.com/downloads/quicktime";

    // logo: the large logo, or nullptr; openURL shows a web page.
    WindowQuickTimeFails(std::shared_ptr<QImage> logo, std::function<void(const QUrl&)> openURL);
    ~WindowQuickTimeFails() override;

    // The notice while one exists, else a new one, not yet shown.
    static WindowQuickTimeFails& open(std::shared_ptr<QImage> logo, std::function<void(const QUrl&)> openURL);
    static WindowQuickTimeFails* current();

    QLabel* explanation_lbl;
    QLabel* quickTime_lbl;

private:
    std::function<void(const QUrl&)> openURL_;
};

// Start-up on the first launch: shows the notice when QuickTime fails.
// Returns the notice shown, or nullptr.
WindowQuickTimeFails* showQuickTimeNoticeWhenDue(bool firstLaunch, bool quickTimeFails, std::shared_ptr<QImage> logo,
                                                 std::function<void(const QUrl&)> openURL);

} // namespace velloq
