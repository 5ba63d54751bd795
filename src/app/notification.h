#pragma once
// The mark on the program's icon while something arrived in the background:
// one notification object is one pending mark, installed when it is made and
// removed when it goes (or on stop). A failed installation is silent and
// leaves nothing to remove.
#include <memory>

namespace velloq {

// Marks the program's icon and takes the mark away, as the desktop can.
class dockMarker {
public:
    virtual ~dockMarker() = default;
    // True when the mark was put up.
    virtual bool install() = 0;
    virtual void remove() = 0;
};

class notification {
public:
    // Installs the mark at once.
    explicit notification(std::shared_ptr<dockMarker> marker);
    // Removes the mark when it is still up.
    ~notification();
    notification(const notification&) = delete;
    notification& operator=(const notification&) = delete;

    void start();
    void stop();
    bool installed() const { return installed_; }

private:
    std::shared_ptr<dockMarker> marker_;
    bool installed_ = false;
};

using notificationRef = std::shared_ptr<notification>;

// The application's one pending mark and whether it is in the background: an
// arrival in the background puts the mark up unless one is pending already,
// so one mark stands for any number of arrivals; turning to the application
// takes it away, and so does the user's turning to the main window or closing
// an alert window.
class iconNotifier {
public:
    explicit iconNotifier(std::shared_ptr<dockMarker> marker)
        : marker_(std::move(marker))
    {
    }

    void notifyWithIcon();
    // The application came to the front.
    void doActivate();
    // The application went to the background.
    void deactivate() { inBackground = true; }
    // Ends the pending mark, if any.
    void release() { notify.reset(); }

    bool inBackground = false;
    notificationRef notify;

private:
    std::shared_ptr<dockMarker> marker_;
};

} // namespace velloq
