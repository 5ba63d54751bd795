#pragma once
// Sums the progress of everything being sent at one time into one progress
// bar and one caption. Each transfer registers an item (an id and the bytes
// it will send), reports the bytes it has sent and removes its item when it
// ends. The bar is shown only once an item's delay has run out with some item
// still registered, so a quick transfer never flashes it, and hidden again
// when the last item goes or every byte of every item has been sent.
//
// Sums are 64-bit, and an item's sent bytes never count past its own total:
// a transfer that reports more than it announced (a cipher's framing, say)
// cannot end the others' items early.
#include "platform/clock.h"
#include "transport/progressclient.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class QZtransferProgress : public Object, public progressClient {
public:
    // Becomes the client of bar. Either may be nullptr: a node without a
    // window sums all the same and shows nothing.
    QZtransferProgress(std::shared_ptr<progress> bar, std::shared_ptr<captionLabel> label);
    ~QZtransferProgress() override;
    QZtransferProgress(const QZtransferProgress&) = delete;
    QZtransferProgress& operator=(const QZtransferProgress&) = delete;

    // Registers an item of total bytes, replacing one of the same id. While
    // the bar is hidden the wait before showing it restarts with delay
    // milliseconds.
    void addItem(const std::string& id, std::int64_t total, std::int32_t delay);
    // Adds bytes sent to a registered item, up to its total; an unknown id
    // is ignored. Once every byte of every item has been sent, all go.
    void increaseSent(const std::string& id, std::int64_t bytes);
    // Unregisters an item; an unknown id is ignored. Removing the last one
    // stops and hides the bar.
    void removeItem(const std::string& id);
    // Removes every item, yielding to other threads after each.
    void resetProgres();
    // Nothing without a label.
    void setCaption(const std::string& text);
    // The empty text without a label.
    std::string getCaption() const;
    // The bytes sent of the items now registered.
    double ProgressClientGetValue() override;

    // Sums over the items now registered.
    std::int64_t total = 0;
    std::int64_t sent = 0;

    std::int64_t itemTotal(const std::string& id) const;
    std::int64_t itemSent(const std::string& id) const;
    std::size_t itemCount() const { return items.size(); }

private:
    struct Item {
        std::string id;
        std::int64_t total = 0;
        std::int64_t sent = 0;
    };

    // The one-shot timer's action: shows the bar when some item is left.
    void eventAction();
    std::vector<Item>::iterator find(const std::string& id);
    std::vector<Item>::const_iterator find(const std::string& id) const;

    // In registration order.
    std::vector<Item> items;
    std::shared_ptr<progress> bar;
    std::shared_ptr<captionLabel> caption;
    Timer timer;
};

using QZtransferProgressRef = std::shared_ptr<QZtransferProgress>;

} // namespace velloq
