/*
 * Keeps, for one outgoing message, a state and a running log per destination, and turns both into
 * stored text and back. The constructor for a new message marks its destinations pending; after
 * that, deliveredTo, deliveryFailed and deliveryAbort move the states and add log lines. The
 * queries and the status text read the same two tables, joined by destination name. Names pass the
 * name check on their way into either table, because the stored text is cut apart at its TABs.
 * serialize writes the fields in the order that splitDeliveryText takes apart from the right, so
 * the two must change together.
 */
#include "messages/qzenvelopedelivery.h"

#include "foundation/dateutilities.h"
#include "foundation/listutilities.h"
#include "foundation/qzstuff.h"
#include "foundation/serializable.h"
#include "foundation/stringutilities.h"
#include "messages/inputerror.h"
#include "messages/messagekeys.h"
#include "messages/messagevalues.h"
#include "messages/namecheck.h"
#include "messages/qzmessage.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace velloq {
namespace {

constexpr char fieldSeparator = '\t';
constexpr std::string_view envelopeSeparator = "%|%";

// Gives nullptr for a state outside the four known ones. Such a state can come from stored text,
// since the reader checks that it is an integer but not its range; getDeliveryStatusAsString then
// leaves its line out.
const char* stateLabel(std::int32_t state)
{
    switch (state) {
    case QZenvelopeDelivery::deliveryPending: return "Delivery pending to: ";
    case QZenvelopeDelivery::deliveryDelivered: return "Message delivered to: ";
    case QZenvelopeDelivery::deliveryAborted: return "Delivery aborted to: ";
    case QZenvelopeDelivery::deliveryInProgress: return "Message in progress to: ";
    default: return nullptr;
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The position of the last TAB before end; npos when there is none.
std::size_t lastTabBefore(const std::string& text, std::size_t end)
{
    // With end 0, end - 1 would wrap round to the largest position and rfind would search the
    // whole text.
    return end == 0 ? std::string::npos : text.rfind('\t', end - 1);
}

// The parts of a delivery text. The fields after the envelope hold no TAB
// (names are checked, log lines have theirs replaced) and the return date no
// "%|%", so the four last TABs and the last "%|%" before them delimit them.
struct DeliveryFields {
    std::string envelope, returnDate, state, delivery, folderAfterSend, delay;
};

// Cuts from the right because the envelope part may itself hold TABs or "%|%", for instance in a
// subject. For "ENV%|%1000", TAB, "S", TAB, "D", TAB, "4", TAB, "0" the TABs are at 10, 12, 14 and
// 16 and the separator at 3, which gives envelope "ENV", return date "1000", state "S", log "D",
// folder "4" and send date "0".
bool splitDeliveryText(const std::string& text, DeliveryFields& fields)
{
    std::size_t tabs[4];
    std::size_t end = text.size();
    for (int i = 3; i >= 0; --i) {
        tabs[i] = lastTabBefore(text, end);
        if (tabs[i] == std::string::npos)
            return false;
        end = tabs[i];
    }
    // Keeps the subtraction in the next search from wrapping below zero. That search starts three
    // characters before the first TAB, so a separator it finds ends at or before that TAB.
    if (tabs[0] < envelopeSeparator.size())
        return false;
    const std::size_t separator = text.rfind(envelopeSeparator, tabs[0] - envelopeSeparator.size());
    if (separator == std::string::npos)
        return false;
    // The text strictly between two TABs, with neither of them included.
    const auto between = [&text](std::size_t from, std::size_t to) { return text.substr(from + 1, to - from - 1); };
    fields.folderAfterSend = between(tabs[2], tabs[3]);
    // The send date is its leading digits; anything after them is ignored.
    const std::size_t delayStart = tabs[3] + 1;
    std::size_t delayEnd = delayStart;
    while (delayEnd < text.size() && isDigit(text[delayEnd]))
        ++delayEnd;
    fields.delay = text.substr(delayStart, delayEnd - delayStart);
    // The folder must be exactly one digit, so folderAfterSend has to stay within 0 to 9 for a
    // written text to be read again. A send date that starts with anything but a digit, a minus
    // sign included, refuses the text.
    if (fields.folderAfterSend.size() != 1 || !isDigit(fields.folderAfterSend[0]) || fields.delay.empty())
        return false;
    fields.envelope = text.substr(0, separator);
    fields.returnDate =
        text.substr(separator + envelopeSeparator.size(), tabs[0] - separator - envelopeSeparator.size());
    fields.state = between(tabs[0], tabs[1]);
    fields.delivery = between(tabs[1], tabs[2]);
    return true;
}

} // namespace

QZenvelopeDelivery::QZenvelopeDelivery(PictureStoreRef pictures, logger* log)
    : QZenvelope(std::move(pictures), log)
{
    initialize();
}

QZenvelopeDelivery::QZenvelopeDelivery(QZmessage& msg, PictureStoreRef pictures, const std::string& title,
                                       const listRef& destsForState, const listRef& destsForWho,
                                       double returnAfterDelta)
    : QZenvelope(std::move(pictures), msg.log())
{
    initialize();
    // Set before the states are filled in, because acceptName puts the id into the log line for a
    // refused name.
    id = msg.get(messageKey::id).textValue();
    messageValueAsNumber(msg.get(messageKey::date), date);
    sentByMe = true;
    who = listUtilities::joinList(destsForWho, ", ");
    folderID = 2;
    // A send date from the sender that holds no number counts as absent.
    double sendDate = 0;
    // The return period runs from the send date when there is one. With date 4000, a send date of
    // 5000 and a delta of 100 the message goes back at 5100; without the send date, at 4100.
    double baseDate = date;
    if (msg.defined(messageKey::Mdelay) && messageValueAsNumber(msg.get(messageKey::Mdelay), sendDate)) {
        delay = sendDate;
        status = envelopeStatusDeferred;
        baseDate = delay;
    } else {
        status = envelopeStatusQueued;
    }
    // 0 only tells that there are attachments, it is not their count; -1 stands for none.
    enclosures = msg.hasAttachments() ? 0 : -1;
    subject = title;
    takeIconOf(msg);
    if (msg.defined(messageKey::priority))
        setFlag(msg.get(messageKey::priority).textValue());
    returnDate = baseDate + returnAfterDelta;
    // A null list counts as no destinations. A name that setState refuses gets no state, yet it
    // still shows in who if destsForWho has it.
    const int n = destsForState ? destsForState->len() : 0;
    for (int i = 0; i < n; ++i) {
        setState(destsForState->get(i).textValue(), deliveryPending);
        yieldToOtherThreads();
    }
}

void QZenvelopeDelivery::initialize()
{
    delivery.init();
    state.init();
}

// An empty text from the name check means the name is acceptable; otherwise the text is the
// reason, which goes to the node's log.
bool QZenvelopeDelivery::acceptName(const std::string& name)
{
    const std::string refusal = nameCheck::whyNameIsRefused(name);
    if (refusal.empty())
        return true;
    QZstuff::QZNlog(nodeLog, 3, "QZenvelopeDelivery",
                    "destination refused in the delivery of message " + id + ": " + refusal);
    return false;
}

std::int32_t QZenvelopeDelivery::stateOf(const std::string& name)
{
    // The reader keeps only integer states, so this never fails on stored input.
    return state.get(name).integerValue();
}

// A refused name gets neither log line nor state, and its refusal is logged twice, once by each
// call.
void QZenvelopeDelivery::deliveredTo(const std::string& name, const std::string& templateText)
{
    addDeliveryMessage(templateText, name);
    setState(name, deliveryDelivered);
}

void QZenvelopeDelivery::deliveryFailed(const std::string& name, const std::string& error)
{
    std::string line = "Delivery attempt to $1 failed on $2 ($3)";
    // Filled in here because addDeliveryMessage knows only "$1" and "$2". A "$1" inside the error
    // text stays as it is, since the template's own "$1" stands before it and only the first is
    // replaced.
    text::replaceFirst(line, "$3", error);
    addDeliveryMessage(line, name);
    // Only a destination in progress goes back to pending. One already delivered or aborted keeps
    // its state, and a name without a state gets the log line but is not added to the state table.
    if (state.defined(name) && stateOf(name) == deliveryInProgress)
        setState(name, deliveryPending);
}

void QZenvelopeDelivery::addDeliveryMessage(const std::string& templateText, const std::string& name)
{
    if (!acceptName(name))
        return;
    std::string line = templateText;
    text::replaceFirst(line, "$1", name);
    text::replaceFirst(line, "$2", dateUtilities::dateToString(0, false));
    // TAB separates the fields of the stored delivery text, which has no escape for it.
    std::replace(line.begin(), line.end(), '\t', ' ');
    // Holds the name's whole log so far plus the new line, and all of it goes to the node's log.
    // With "A" and CR stored and "B" as the new line, the node's log gets "A", CR, "B", and the
    // table the same with a CR at the end.
    const std::string log = delivery.get(name).textValue() + line;
    delivery.set(name, log + "\r");
    QZstuff::QZNlog(nodeLog, 6, "QZenvelopeDelivery", log);
}

void QZenvelopeDelivery::setState(const std::string& name, std::int32_t newState)
{
    if (acceptName(name))
        state.set(name, newState);
}

bool QZenvelopeDelivery::isMessagePending(const std::string& name)
{
    return state.defined(name) && stateOf(name) == deliveryPending;
}

bool QZenvelopeDelivery::isMessageInProgressTo(const std::string& name)
{
    return state.defined(name) && stateOf(name) == deliveryInProgress;
}

// An aborted destination does not count, so the answer is false once each one is delivered or
// aborted, and also when there are none.
bool QZenvelopeDelivery::isMessageNotDelvered()
{
    const int n = state.len();
    for (int i = 0; i < n; ++i) {
        const std::int32_t s = state.nthValue(i).integerValue();
        if (s == deliveryPending || s == deliveryInProgress)
            return true;
        yieldToOtherThreads();
    }
    return false;
}

// Walks the state table, so a log whose name has lost its state is left out. With A and C pending
// and B delivered, the logs are followed by "Delivery pending to: A; C", CR, "Message delivered
// to: B".
std::string QZenvelopeDelivery::getDeliveryStatusAsString()
{
    std::vector<std::string> names;
    state.keysAsStringList(names);
    std::string out;
    // State -> names joined by "; ", in the order the states first appear.
    std::vector<std::pair<std::int32_t, std::string>> groups;
    for (const std::string& name : names) {
        if (delivery.defined(name))
            out += delivery.get(name).textValue();
        const std::int32_t s = stateOf(name);
        auto group = std::find_if(groups.begin(), groups.end(), [s](const auto& g) { return g.first == s; });
        if (group == groups.end())
            groups.emplace_back(s, name);
        else
            group->second += "; " + name;
        yieldToOtherThreads();
    }
    bool anyGroupLine = false;
    for (const auto& [s, joined] : groups) {
        if (const char* label = stateLabel(s)) {
            out += label + joined + "\r";
            anyGroupLine = true;
        }
    }
    // Drops the CR after the last state line. Without a state line the text ends with the logs,
    // whose closing CR stays.
    if (anyGroupLine)
        out.pop_back();
    return out;
}

// Works on a copy of the names, as the loop writes to the table they come from. A destination that
// is already aborted gets a further log line with the new reason.
void QZenvelopeDelivery::deliveryAbort(const std::string& reason)
{
    std::vector<std::string> names;
    state.keysAsStringList(names);
    std::string line = "Delivery to $1 aborted on $2 ($3)";
    text::replaceFirst(line, "$3", reason);
    for (const std::string& name : names) {
        if (stateOf(name) != deliveryDelivered) {
            setState(name, deliveryAborted);
            addDeliveryMessage(line, name);
        }
        yieldToOtherThreads();
    }
}

std::string QZenvelopeDelivery::getUndeliveredListAsString()
{
    std::vector<std::string> names;
    state.keysAsStringList(names);
    std::string out;
    for (const std::string& name : names) {
        if (stateOf(name) != deliveryDelivered)
            out += (out.empty() ? "" : ", ") + name;
        yieldToOtherThreads();
    }
    return out;
}

// Narrower than getUndeliveredListAsString: destinations in progress or aborted are left out here.
listRef QZenvelopeDelivery::getUndeliveredList()
{
    auto names = std::make_shared<list>();
    const int n = state.len();
    for (int i = 0; i < n; ++i) {
        std::string name;
        Variant value;
        state.nthPair(i, name, value);
        if (value.integerValue() == deliveryPending)
            names->append(name);
        yieldToOtherThreads();
    }
    return names;
}

void QZenvelopeDelivery::clearState(const std::string& name)
{
    state.deleteKey(name);
}

void QZenvelopeDelivery::clearInProgress()
{
    const int n = state.len();
    for (int i = 0; i < n; ++i) {
        std::string name;
        Variant value;
        state.nthPair(i, name, value);
        if (value.integerValue() == deliveryInProgress)
            state.set(name, deliveryPending);
        yieldToOtherThreads();
    }
}

bool QZenvelopeDelivery::isMessageInProgress()
{
    const int n = state.len();
    for (int i = 0; i < n; ++i) {
        if (state.nthValue(i).integerValue() == deliveryInProgress)
            return true;
        yieldToOtherThreads();
    }
    return false;
}

void QZenvelopeDelivery::setReturnDate(double when)
{
    returnDate = when;
}

std::string QZenvelopeDelivery::serialize()
{
    using CRLFstuff::CRLFencoder;
    // The reader needs one digit at least, and a negative send date means
    // "not deferred" as 0 does.
    return QZenvelope::serialize() + std::string(envelopeSeparator) + stringUtilities::doubleToString(returnDate)
           + fieldSeparator + CRLFencoder(hashStuff::serializeHash(state)) + fieldSeparator
           + CRLFencoder(hashStuff::serializeHash(delivery)) + fieldSeparator
           + stringUtilities::integerToString(folderAfterSend) + fieldSeparator
           + stringUtilities::doubleToString(delay > 0 ? delay : 0);
}

// The envelope part is read before the tables, so a refused name is logged with the id just read.
// A text without the delivery layout gives false with no log line from this class.
bool QZenvelopeDelivery::unserialize(const std::string& text)
{
    try {
        DeliveryFields fields;
        if (!splitDeliveryText(text, fields) || !QZenvelope::unserialize(fields.envelope))
            return false;
        returnDate = text::leadingNumber(fields.returnDate);

        // Only what the writer writes enters the tables: acceptable names
        // with integer states and text logs.
        aHash states, logs;
        hashStuff::unserializeHash(states, CRLFstuff::CRLFdecoder(fields.state));
        hashStuff::unserializeHash(logs, CRLFstuff::CRLFdecoder(fields.delivery));
        for (int i = 0; i < states.len(); ++i) {
            std::string name;
            Variant value;
            states.nthPair(i, name, value);
            // stateOf and the loops over the states take integers for granted, so a value of
            // another kind is dropped here with its name, and the rest is still read.
            if (value.kind() == Variant::Kind::Integer && acceptName(name))
                state.set(name, value);
        }
        for (int i = 0; i < logs.len(); ++i) {
            std::string name;
            Variant value;
            logs.nthPair(i, name, value);
            if (value.isText() && acceptName(name))
                delivery.set(name, value);
        }
        // splitDeliveryText has made sure of a single digit, so '4' gives 4.
        folderAfterSend = fields.folderAfterSend[0] - '0';
        delay = text::leadingNumber(fields.delay);
        return true;
    } catch (const RuntimeException& e) {
        logInputError(nodeLog, e, "QZenvelopeDelivery.unserialize", "cannot read a delivery envelope");
        return false;
    }
}

} // namespace velloq
