#include "app/arrivalhandling.h"

#include "app/autosavelocation.h"
#include "app/notification.h"
#include "app/sounds.h"
#include "foundation/application.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace velloq {
namespace {

bool isAnnouncedKind(const std::string& kind)
{
    for (const char* announced : {messageKind::file, messageKind::message, messageKind::FileMessage})
        if (text::equalsIgnoringCase(kind, announced))
            return true;
    return false;
}

} // namespace

void arrivalHandling::notifyMessageArrival(const QZmessageRef& msg, const listRef& items, const std::string& itemsText)
{
    std::string line = "Items from $1 arrived";
    text::replaceFirst(line, "$1", msg->get(messageKey::orig).textValue());
    const std::string messageText = msg->get(messageKey::text).textValue();
    if (!messageText.empty())
        line += "\rText of Message:  \r" + messageText + "\r";
    if (!itemsText.empty())
        line += "\rItems Received:" + itemsText + "\r";
    QZstuff::QZNlog(log, 4, "", line);

    if (inAppOpen) {
        messagesToDeliver.push_back(msg);
        fileListToDeliver.push_back(items);
        logFileTextToDeliver.push_back(itemsText);
        return;
    }
    const std::string kind = msg->get(messageKey::OXtype).textValue();
    if (!isAnnouncedKind(kind) || !prefs)
        return;
    const FTreceivingActionRef action = autoSaveLocation::receivingActionFor(*prefs, kind);
    if (!action) {
        QZstuff::QZNlog(log, 3, "",
                        "no receiving action for messages of kind \"" + kind + "\": the arrival is only logged");
        return;
    }
    if (action->soundActive && soundList)
        soundList->playNamedSound(action->sound, action->volume);
    if (action->icon && icon)
        icon->notifyWithIcon();
    // A message whose items were all kept in the data folder is offered in
    // the window of kept items: its alert would open empty over that window.
    const bool allKept = (!items || items->len() == 0) && msg->defined(messageKey::encsCat);
    if (action->alert && !allKept)
        notifyWithAlert(msg, items);
}

std::string arrivalHandling::getAutoSavePath(const std::string& kind)
{
    return prefs ? autoSaveLocation::getAutoSavePath(*prefs, kind) : std::string();
}

void arrivalHandling::autoSaveLocationMoved(const std::string& path)
{
    if (windows)
        windows->showAutoSaveLocationMoved(path);
}

void arrivalHandling::itemKept(const attachmentsStuff::keptItem& item)
{
    if (windows)
        windows->showKeptItem(item);
}

void arrivalHandling::notifyWithAlert(const QZmessageRef& msg, const listRef& items)
{
    if (!windows)
        return;
    if (alerts && alerts->len() >= mostOpenAlerts) {
        QZstuff::QZNlog(log, 3, "",
                        "no alert window for the items from " + msg->get(messageKey::orig).textValue() + ": "
                            + std::to_string(mostOpenAlerts) + " alert windows are open");
        return;
    }
    if (const arrivalAlertWindowRef w = windows->openAlert(msg, items))
        setAlertTopLeft(w);
}

void arrivalHandling::setAlertTopLeft(const arrivalAlertWindowRef& w)
{
    // More than this off the place the cascade gave it, a window was moved
    // by the user; less, the window manager may have nudged it.
    constexpr std::int32_t movedAway = 30;
    int count = 1;
    std::int64_t keptTop = 0;
    std::int64_t keptLeft = 0;
    // The window manager frames a new window only after it is shown, so
    // its title bar and borders are those of the alerts it already framed.
    std::int64_t frameAbove = w->frameAbove();
    std::int64_t height = w->height();
    std::int64_t width = w->width();
    const arrivalAlertWindowRef last = lastCascaded.lock();
    bool lastOpen = false;
    for (const arrivalAlertWindowRef& other : windows->alertWindowsFrontToBack()) {
        if (!other || other == w)
            continue;
        ++count;
        frameAbove = std::max<std::int64_t>(frameAbove, other->frameAbove());
        height = std::max<std::int64_t>(height, other->height());
        width = std::max<std::int64_t>(width, other->width());
        lastOpen = lastOpen
                   || (other == last && std::abs(other->top() - lastCascadedTop) <= movedAway
                       && std::abs(other->left() - lastCascadedLeft) <= movedAway);
        if (other->top() > keptTop) {
            keptTop = other->top();
            keptLeft = other->left();
        }
    }
    if (count == 1) {
        w->setUseMyPositionForWindowState(true);
        return;
    }
    // The cascade goes on from where it left off, also after it started
    // over at the top above lower windows; a window the user moved
    // away no longer counts as the cascade's.
    if (lastOpen) {
        keptTop = last->top();
        keptLeft = last->left();
    }
    std::int64_t top = keptTop + 20;
    std::int64_t left = keptLeft + 20;
    // Without a screen there is no edge to stay within.
    if (Application* application = App()) {
        const std::vector<ScreenArea> screens = application->screens();
        if (!screens.empty()) {
            const ScreenRect& area = screens.front().available;
            if (top + height > std::int64_t(area.top) + area.height)
                top = std::int64_t(area.top) + frameAbove;
            if (left + width > std::int64_t(area.left) + area.width)
                left = area.left;
        }
    }
    lastCascadedTop = static_cast<std::int32_t>(top);
    lastCascadedLeft = static_cast<std::int32_t>(left);
    w->moveTo(lastCascadedTop, lastCascadedLeft);
    lastCascaded = w;
}

bool arrivalHandling::noAlerts()
{
    bool none = false;
    none = alerts && alerts->len() == 0;
    return none;
}

void arrivalHandling::announceHeldBack()
{
    for (std::size_t i = 0; i < messagesToDeliver.size(); ++i) {
        notifyMessageArrival(messagesToDeliver[i], fileListToDeliver[i], logFileTextToDeliver[i]);
        yieldToOtherThreads();
    }
}

} // namespace velloq
