#pragma once
// A sending connection's item in the transfer progress: what it counts of
// the bytes sent, and from when the bar shows. A send that starts over on a
// new connection hands its item on, so that the send keeps one bar.
#include "transport/qztransferprogress.h"

#include <cstdint>
#include <string>

namespace velloq {

class QZprogressItem {
public:
    // Enters an item of total bytes into progress; with attachments the bar
    // shows at once, else only after 2000 milliseconds.
    void start(const QZtransferProgressRef& progress, std::int64_t total, bool attachments);
    // Takes over first's item, counted again from none to total.
    void takeOver(QZprogressItem& first, std::int64_t total);
    void increaseSent(std::int64_t bytes);
    // The item leaves the transfer progress.
    void remove();
    // The item's id, and the milliseconds before its bar shows.
    const std::string& id() const { return progressID; }
    std::int32_t delay() const { return delay_; }

private:
    // nullptr when the send counts in no transfer progress.
    QZtransferProgressRef transferProgress;
    std::string progressID;
    std::int32_t delay_ = 0;
};

} // namespace velloq
