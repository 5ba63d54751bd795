/*
 * Keeps two pairs of maps in step: folded destination to message ids with its reverse, and folded
 * author to message ids with its reverse. Filing writes both sides of a pair and forgetting clears
 * both, dropping a set once it is empty, so a key that is present has at least one id. The author
 * pair may hold messages that wait for nobody, so the question about an author is settled against
 * the destination pair.
 */
#include "messenger/waitingmail.h"

#include "foundation/list.h"
#include "messages/qzenvelopedelivery.h"
#include "platform/text.h"

#include <algorithm>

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
        // The author entry stays when the last name goes; authorOfWaiting then passes over the
        // message, since byMessage no longer has it.
        if (names->second.empty())
            byMessage.erase(names);
    }
}

void WaitingMail::forget(const std::string& messageID)
{
    // Stands before the early return below: a message filed under no destination can still have an
    // author noted.
    forgetAuthor(messageID);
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

void WaitingMail::fileAuthor(const std::string& messageID, const std::string& author)
{
    if (author.empty())
        return;
    // A message has one author: without this, a second call with another name would leave the id
    // under the first one too.
    forgetAuthor(messageID);
    const std::string key = text::fold(author);
    byAuthor[key].insert(messageID);
    authorOf[messageID] = key;
}

bool WaitingMail::authorOfWaiting(const std::string& name) const
{
    const auto written = byAuthor.find(text::fold(name));
    if (written == byAuthor.end())
        return false;
    return std::ranges::any_of(written->second, [this](const std::string& id) { return byMessage.contains(id); });
}

void WaitingMail::forgetAuthor(const std::string& messageID)
{
    const auto author = authorOf.find(messageID);
    if (author == authorOf.end())
        return;
    // byAuthor is cleaned first, because its key is read from the authorOf entry that is erased at
    // the end.
    if (const auto written = byAuthor.find(author->second); written != byAuthor.end()) {
        written->second.erase(messageID);
        if (written->second.empty())
            byAuthor.erase(written);
    }
    authorOf.erase(author);
}

} // namespace velloq
