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

} // namespace velloq
