#pragma once
// The envelope of a message this node sends or forwards: besides the plain
// envelope it keeps a delivery state and a delivery log per destination, the
// date at which the message goes back to its sender if it is still not
// delivered, the folder it moves to once delivered everywhere, and the send
// date of a deferred message.
//
// Its stored text is the plain envelope text, "%|%", the return date in whole
// seconds, TAB, the state table's hash text escaped, TAB, the log table's
// hash text escaped, TAB, folderAfterSend as one digit, TAB, the send date in
// whole seconds ("0" when not deferred). The reader takes the fields from
// the right, in one pass.
#include "foundation/hash.h"
#include "foundation/list.h"
#include "messages/qzenvelope.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class QZenvelopeDelivery : public QZenvelope {
public:
    // Delivery states of a destination.
    enum : std::int32_t { deliveryPending = 0, deliveryDelivered = 1, deliveryAborted = 2, deliveryInProgress = 3 };

    // Empty tables; the store's maker fills it with unserialize. Its icon
    // comes from pictures, the picture store of the node whose store reads
    // it, and it logs to log, that node's log (nullptr: nowhere).
    QZenvelopeDelivery(PictureStoreRef pictures, logger* log);
    // The envelope of a message to be sent: status "13" with its send date
    // "Mdelay" as delay and base date, else "10" with its "date" as base date;
    // returnDate is the base date plus returnAfterDelta; every name of
    // destsForState pending; who is destsForWho joined by ", "; folder 2;
    // its icon, from pictures, the message's "Micon". It logs to the
    // message's log.
    QZenvelopeDelivery(QZmessage& msg, PictureStoreRef pictures, const std::string& title, const listRef& destsForState,
                       const listRef& destsForWho, double returnAfterDelta);

    std::string type() const override { return "QZed"; }
    std::string serialize() override;
    // False, changing nothing, when the text does not have the delivery
    // layout or its envelope part does not read.
    bool unserialize(const std::string& text) override;

    // Logs template ("$1" the name, "$2" the date) and sets the name delivered.
    void deliveredTo(const std::string& name, const std::string& templateText);
    // Logs the failed attempt with the error; a name in progress becomes pending again.
    void deliveryFailed(const std::string& name, const std::string& error);
    // Appends one line, ended by CR, to the name's log: template with its
    // first "$1" replaced by the name and then its first "$2" by the date.
    void addDeliveryMessage(const std::string& templateText, const std::string& name);
    // Stores the state under the name, adding the name when it is new. A name
    // that the name check refuses is not added; the refusal is logged.
    void setState(const std::string& name, std::int32_t state);
    bool isMessagePending(const std::string& name);
    // The name is in the state table, in progress.
    bool isMessageInProgressTo(const std::string& name);
    // Some destination is pending or in progress.
    bool isMessageNotDelvered();
    // The logs of all destinations, then one line per state naming its destinations.
    std::string getDeliveryStatusAsString();
    // Every destination not delivered becomes aborted, with a log line giving the reason.
    void deliveryAbort(const std::string& reason);
    // The destinations not delivered (pending, aborted, in progress), joined by ", ".
    std::string getUndeliveredListAsString();
    // A new list of the pending destinations.
    listRef getUndeliveredList();
    // Removes the name's state; its log stays.
    void clearState(const std::string& name);
    // Every destination in progress becomes pending.
    void clearInProgress();
    bool isMessageInProgress();
    void setReturnDate(double when);

    double returnDate = 0;
    // The folder the message moves to once delivered everywhere; 0 deletes it then.
    std::int32_t folderAfterSend = 0;
    // The send date of a deferred message; 0 when not deferred or fallen due.
    double delay = 0;

protected:
    void initialize();
    std::int32_t stateOf(const std::string& name);
    // True when the name may enter the tables; logs the refusal otherwise.
    bool acceptName(const std::string& name);

    // Destination name -> its log: lines each ended by CR alone.
    aHash delivery;
    // Destination name -> its delivery state.
    aHash state;
};

using QZenvelopeDeliveryRef = std::shared_ptr<QZenvelopeDelivery>;

} // namespace velloq
