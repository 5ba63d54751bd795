#pragma once
// The messenger's lines in the program's log: mail queued, sent, delivered,
// re-queued or failed, and people coming and going. The lines about messages
// and those about people have levels of their own, so that the log's filter
// can keep the one without the other. The application's messenger speaks of
// "Items" where a plain one speaks of a "Message" (setItemsWording).
#include <cstdint>
#include <string>

namespace velloq {

class logger;

class MessengerLog {
public:
    // Writes to lines, the log of the messenger's node.
    explicit MessengerLog(logger* lines)
        : lines_(lines)
    {
    }

    // The log levels of the lines about messages and about people.
    static constexpr std::int32_t loggingLevelMessages = 4;
    static constexpr std::int32_t loggingLevelUserStatus = 5;

    // The application's wording; off until set.
    void setItemsWording(bool on) { itemsWording = on; }
    bool speaksOfItems() const { return itemsWording; }

    // The template's text with its "$1" replaced by name; without
    // plainWording, the items wording speaks of "Items" where the template
    // speaks of a "Message". The templates are "templateDelivered",
    // "templateQueued", "templateReceived", "templateRequeued" and
    // "templateSent"; any other key logs an empty line.
    void makeLogEntry(const std::string& templateKey, const std::string& name, std::int32_t level,
                      bool plainWording) const;
    void makeLogEntry(const std::string& text, std::int32_t level) const;
    // destName took a message: of a kind that goes back (returned) as
    // mail, of any other as a note about the person.
    void deliveredTo(const std::string& destName, bool returned) const;
    void logUserStatusChange(const std::string& name, bool online) const;
    // The items wording's queued line of a send to names (joined by ","):
    // with its text and its items for a kind that goes back (returned).
    void queuedSend(const std::string& names, bool returned, const std::string& text, const std::string& items) const;

private:
    logger* lines_;
    bool itemsWording = false;
};

} // namespace velloq
