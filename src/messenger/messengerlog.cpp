/*
 * Words the messenger's log lines and passes them on with a level. Lines from a template and lines
 * worded in place both end in the makeLogEntry that takes finished text, which alone writes to the
 * log. Where a method takes the flag returned, it picks wording and level together: mail that goes
 * back is logged at the level of messages, other kinds at the level of people.
 */
#include "messenger/messengerlog.h"

#include "foundation/qzstuff.h"
#include "platform/text.h"

#include <string_view>
#include <utility>

namespace velloq {
namespace {

constexpr std::pair<std::string_view, std::string_view> logTemplates[] = {
    {"templateDelivered", "Message to $1 delivered"}, {"templateQueued", "Message to $1 queued"},
    {"templateReceived", "Message from $1 arrived"},  {"templateRequeued", "Message to $1 re-queued"},
    {"templateSent", "Message to $1 sent"},
};

// The template of that key (letter case counts); empty for an unknown key.
std::string templateText(std::string_view key)
{
    for (const auto& [templateKey, text] : logTemplates)
        if (templateKey == key)
            return std::string(text);
    return {};
}

} // namespace

void MessengerLog::makeLogEntry(const std::string& templateKey, const std::string& name, std::int32_t level,
                                bool plainWording) const
{
    std::string line = templateText(templateKey);
    // Seven letters go and the space stays: "Message to $1 sent" becomes "Items to $1 sent".
    if (itemsWording && !plainWording && line.starts_with("Message "))
        line.replace(0, 7, "Items");
    text::replaceFirst(line, "$1", name);
    makeLogEntry(line, level);
}

void MessengerLog::makeLogEntry(const std::string& text, std::int32_t level) const
{
    QZstuff::QZNlog(lines_, level, "", text);
}

void MessengerLog::deliveredTo(const std::string& destName, bool returned) const
{
    // Mail that goes back follows the items wording when it is set; the other line keeps "Message"
    // either way.
    if (returned)
        makeLogEntry("templateDelivered", destName, loggingLevelMessages, false);
    else
        makeLogEntry("templateDelivered", destName, loggingLevelUserStatus, true);
}

void MessengerLog::logUserStatusChange(const std::string& name, bool online) const
{
    std::string line = online ? "$1 came on-line" : "$1 went off-line";
    text::replaceFirst(line, "$1", name);
    makeLogEntry(line, loggingLevelUserStatus);
}

void MessengerLog::queuedSend(const std::string& names, bool returned, const std::string& text,
                              const std::string& items) const
{
    if (returned) {
        std::string line = "Items to $1 queued";
        text::replaceFirst(line, "$1", names);
        // Text and items each form a block of their own; an empty one leaves out its heading as
        // well.
        if (!text.empty())
            line += "\rText of Message:  \r" + text + "\r";
        if (!items.empty())
            line += "\rItems Sent:\r" + items + "\r";
        makeLogEntry(line, loggingLevelMessages);
    } else {
        std::string line = "Message to $1 queued";
        text::replaceFirst(line, "$1", names);
        makeLogEntry(line, loggingLevelUserStatus);
    }
}

} // namespace velloq
