#pragma once
// The windows that arrivals open, as the application shell sees them: an
// alert window per announced arrival, the notice that the auto-save
// folder had to be made again, and the offer of an item that could not be
// placed. The window code fills these in; tests give
// their own.
#include "attachments/keptitems.h"
#include "foundation/list.h"
#include "messages/qzmessage.h"
#include "platform/object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

// One open arrival alert window.
class arrivalAlertWindow : public Object {
public:
    virtual std::int32_t top() const = 0;
    virtual std::int32_t left() const = 0;
    // From its top and left to the bottom and right of its frame.
    virtual std::int32_t height() const = 0;
    virtual std::int32_t width() const = 0;
    // The height of its frame above its top: the title bar.
    virtual std::int32_t frameAbove() const = 0;
    virtual void moveTo(std::int32_t top, std::int32_t left) = 0;
    // True: the window keeps the position its saved state gave it and from
    // now on records its moves as the saved alert window state.
    virtual void setUseMyPositionForWindowState(bool use) = 0;
};

using arrivalAlertWindowRef = std::shared_ptr<arrivalAlertWindow>;

class arrivalWindows {
public:
    virtual ~arrivalWindows() = default;
    // Opens the alert window for the message and its received items (folder
    // items), titled with the message header and placed where the saved
    // alert window state says. While open, the window is entered in the
    // application's table of alert windows under the message id.
    virtual arrivalAlertWindowRef openAlert(const QZmessageRef& message, const listRef& items) = 0;
    // The alert windows open now, front to back.
    virtual std::vector<arrivalAlertWindowRef> alertWindowsFrontToBack() = 0;
    // Tells the user that the auto-save folder at path was gone and has been made again.
    virtual void showAutoSaveLocationMoved(const std::string& path) = 0;
    // Offers an item that could not be placed and is kept in the data
    // folder, in the one window that lists every kept item.
    virtual void showKeptItem(const attachmentsStuff::keptItem& item) = 0;
};

} // namespace velloq
