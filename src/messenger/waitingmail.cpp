#include "messenger/waitingmail.h"

#include "foundation/list.h"
#include "messages/qzenvelopedelivery.h"
#include "platform/text.h"

namespace velloq {

void WaitingMail::file(const std::string& messageID, QZenvelopeDelivery& delivery)
{
    const listRef pending = delivery.getUndeliveredList();
    for (int i = 0; pending && i < pending->len(); ++i)
        file(messageID, pending->get(i).textValue());
}

void WaitingMail::file(const std::string& messageID, const std::string& name)
{
    const std::string key = text::fold(name);
    byName[key].insert(messageID);
    byMessage[messageID].insert(key);
}

void WaitingMail::forget(const std::string& messageID, const std::string& name)
{
    const std::string key = text::fold(name);
    if (const auto under = byName.find(key); under != byName.end()) {
        under->second.erase(messageID);
        if (under->second.empty())
            byName.erase(under);
    }
    if (const auto names = byMessage.find(messageID); names != byMessage.end()) {
        names->second.erase(key);
        if (names->second.empty())
            byMessage.erase(names);
    }
}

void WaitingMail::forget(const std::string& messageID)
{
    const auto names = byMessage.find(messageID);
    if (names == byMessage.end())
        return;
    for (const std::string& key : names->second) {
        if (const auto under = byName.find(key); under != byName.end()) {
            under->second.erase(messageID);
            if (under->second.empty())
                byName.erase(under);
        }
    }
    byMessage.erase(names);
}

std::vector<std::string> WaitingMail::waitingFor(const std::string& name) const
{
    const auto under = byName.find(text::fold(name));
    if (under == byName.end())
        return {};
    return {under->second.begin(), under->second.end()};
}

} // namespace velloq
