/*
 * Keeps a list of items beside two running sums and changes both together, so that the bar reads
 * its value from sent without walking the list. Adding an item sets the bar's maximum and, while
 * the bar is hidden, arms a one-shot timer that shows it. Removing the last item hides the bar and
 * turns the timer off.
 */
#include "transport/qztransferprogress.h"

#include "foundation/exceptionreporter.h"
#include "platform/threads.h"

#include <algorithm>

namespace velloq {

QZtransferProgress::QZtransferProgress(std::shared_ptr<progress> progressBar, std::shared_ptr<captionLabel> label)
    : bar(std::move(progressBar))
    , caption(std::move(label))
    , timer(betaStuff::atEdge("QZtransferProgress.action", [this] { eventAction(); }))
{
    // The bar is shared and gets a bare pointer here, so the destructor has to take it back before
    // this object goes.
    if (bar)
        bar->setClient(this);
}

QZtransferProgress::~QZtransferProgress()
{
    if (bar)
        bar->setClient(nullptr);
}

std::vector<QZtransferProgress::Item>::iterator QZtransferProgress::find(const std::string& id)
{
    return std::find_if(items.begin(), items.end(), [&id](const Item& item) { return item.id == id; });
}

std::vector<QZtransferProgress::Item>::const_iterator QZtransferProgress::find(const std::string& id) const
{
    return std::find_if(items.begin(), items.end(), [&id](const Item& item) { return item.id == id; });
}

std::int64_t QZtransferProgress::itemTotal(const std::string& id) const
{
    const auto item = find(id);
    return item == items.end() ? 0 : item->total;
}

std::int64_t QZtransferProgress::itemSent(const std::string& id) const
{
    const auto item = find(id);
    return item == items.end() ? 0 : item->sent;
}

void QZtransferProgress::addItem(const std::string& id, std::int64_t itemTotal, std::int32_t delay)
{
    if (find(id) != items.end())
        removeItem(id);
    // A negative total counts as 0, which keeps the upper bound of the clamp in increaseSent from
    // falling below its lower one.
    items.push_back(Item{id, std::max<std::int64_t>(itemTotal, 0), 0});
    total += items.back().total;
    if (!bar)
        return;
    bar->setMaximum(static_cast<double>(total));
    if (!bar->getVisible()) {
        timer.setPeriod(delay);
        timer.setMode(Timer::Single);
    }
}

void QZtransferProgress::eventAction()
{
    if (items.empty() || !bar)
        return;
    bar->start();
    bar->setVisible(true);
}

void QZtransferProgress::increaseSent(const std::string& id, std::int64_t bytes)
{
    const auto item = find(id);
    if (item == items.end())
        return;
    // With total 100 and sent 90, a report of 25 adds 10; a negative report adds 0.
    const std::int64_t share = std::clamp<std::int64_t>(bytes, 0, item->total - item->sent);
    item->sent += share;
    sent += share;
    // The reset erases the items, so the iterator item is invalid after it.
    if (sent >= total)
        resetProgres();
}

void QZtransferProgress::removeItem(const std::string& id)
{
    const auto item = find(id);
    if (item == items.end())
        return;
    sent -= item->sent;
    total -= item->total;
    // id may be the erased item's own string, as it is when resetProgres calls, so nothing may
    // read it from here on.
    items.erase(item);
    if (!items.empty())
        return;
    if (bar) {
        bar->stop();
        bar->setVisible(false);
    }
    timer.setMode(Timer::Off);
}

void QZtransferProgress::resetProgres()
{
    while (!items.empty()) {
        removeItem(items.front().id);
        yieldToOtherThreads();
    }
}

void QZtransferProgress::setCaption(const std::string& text)
{
    if (caption)
        caption->setText(text);
}

std::string QZtransferProgress::getCaption() const
{
    return caption ? caption->text() : std::string();
}

double QZtransferProgress::ProgressClientGetValue()
{
    return static_cast<double>(sent);
}

} // namespace velloq
