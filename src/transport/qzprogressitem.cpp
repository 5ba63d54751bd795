/*
 * Counts one send's bytes in a shared transfer progress under an id made here; start or takeOver
 * has to supply that progress first, as the later calls do nothing without it.
 */
#include "transport/qzprogressitem.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace velloq {
namespace {

// A progress id per connection: the microsecond count, unique even for
// connections made within one microsecond.
std::string newProgressID()
{
    static std::int64_t last = 0;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // Ids strictly rise: with last at 500 and the clock still at 500, this gives 501.
    last = std::max(now, last + 1);
    return std::to_string(last);
}

} // namespace

void QZprogressItem::start(const QZtransferProgressRef& progress, std::int64_t total, bool attachments)
{
    if (!progress)
        return;
    transferProgress = progress;
    progressID = newProgressID();
    delay_ = attachments ? 0 : 2000;
    transferProgress->addItem(progressID, total, delay_);
    transferProgress->setCaption("Sending...");
}

void QZprogressItem::takeOver(QZprogressItem& first, std::int64_t total)
{
    if (!first.transferProgress)
        return;
    // Moved, not copied, so that first lets go of the progress and its later increaseSent no
    // longer counts under the id both now share.
    transferProgress = std::move(first.transferProgress);
    progressID = first.progressID;
    delay_ = first.delay_;
    transferProgress->addItem(progressID, total, delay_);
}

void QZprogressItem::increaseSent(std::int64_t bytes)
{
    if (transferProgress)
        transferProgress->increaseSent(progressID, bytes);
}

// After a takeOver the connection that handed its item on can still call this without removing the
// successor's bar.
void QZprogressItem::remove()
{
    if (transferProgress)
        transferProgress->removeItem(progressID);
}

} // namespace velloq
