// The destination list's read-only questions. Each walk takes the names of
// the moment it starts and looks every name up again as it goes, yielding
// after each, so an entry removed meanwhile is skipped, never read past.
#include "destinations/qzdestinationlist.h"

#include "foundation/qzstuff.h"
#include "messages/qznodeinfo.h"
#include "platform/exceptions.h"
#include "platform/regex.h"
#include "platform/subnet.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <algorithm>
#include <utility>

namespace velloq {
namespace {

// The public copy of a record: everything but the private data keys.
QZdestinationRef publicCopy(const QZdestination& record, const std::vector<std::string>& privateKeys)
{
    // privateKeys lists the data entries to take out; whatever else the record holds goes across
    // with its copy constructor.
    auto copy = std::make_shared<QZdestination>(record);
    for (const std::string& key : privateKeys) {
        copy->removeData(key);
        yieldToOtherThreads();
    }
    return copy;
}

// Tests the node flag "s", not the "s" marker that names the server a person is reached through.
bool isServer(const QZdestination& record)
{
    return QZstuff::QZNhasNodeFlag(record.flags, "s");
}

// A name sorts by its last word first: "Mary Ann Smith" as "Smith%Mary Ann".
// Names with a comma, and names of one word, sort as they are.
std::string lastNameFirst(const RegEx& lastWord, const std::string& name)
{
    // The first group is greedy, so the split falls at the last space that still has text after
    // it. A name that does not match has nothing to replace and comes back whole.
    try {
        return lastWord.replaceFirst(name, "$2%$1");
    } catch (const RegExException&) {
        // A regex failure costs this one name its last-name order; the sort goes on with the name
        // as written.
        return name;
    }
}

} // namespace

// Collects the addresses of people who are off-line now, each address once. A dictionary passed in
// keeps its entries; a null one is made here.
void QZdestinationList::getRecentIPList(DictionaryRef& ips)
{
    if (!ips)
        ips = std::make_shared<Dictionary>();
    for (const std::string& name : currentNames()) {
        QZdestinationRef record = recordUnder(name);
        // The value is the count before the insert, so numbers run on in the order found. Starting
        // empty, two off-line people at one address and a third elsewhere give 0 for the first
        // address and 1 for the second, as the repeat is skipped before it can use up a number.
        if (record && !record->isAvailable() && !record->TCPIPdest->ipAddr.empty()
            && !ips->hasKey(record->TCPIPdest->ipAddr))
            ips->setValue(record->TCPIPdest->ipAddr, static_cast<std::int32_t>(ips->count()));
        yieldToOtherThreads();
    }
}

// Adds to what records already holds; the node's own entry is included while it is available.
void QZdestinationList::getAvailableList(std::vector<QZdestinationConstRef>& records)
{
    for (const std::string& name : currentNames()) {
        QZdestinationRef record = recordUnder(name);
        if (record && record->isAvailable())
            records.push_back(record);
        yieldToOtherThreads();
    }
}

// Does the work for getFlagNamesList and getNotFlagNamesList, which differ only in withFlag. An
// empty flag gives an empty list either way, so asking who lacks "" does not return everybody.
listRef QZdestinationList::flagNames(const std::string& flag, bool withFlag, bool availableOnly, bool excludeSelf,
                                     bool seenByMeOnly, const std::string& excludeName)
{
    auto result = std::make_shared<list>();
    if (flag.empty())
        return result;
    for (const std::string& name : currentNames()) {
        QZdestinationRef record = recordUnder(name);
        // Each switch only narrows the result, and one left false, or an empty excludeName, drops
        // nobody. A lastTimeSeenByMe of 0 means this node has not reached the person itself, as
        // for someone taken from a server's name list.
        if (record && QZstuff::QZNhasNodeFlag(record->flags, flag) == withFlag
            && !(excludeSelf && isOwnName(record->name)) && !(availableOnly && !record->isAvailable())
            && !(seenByMeOnly && record->lastTimeSeenByMe == 0)
            && !(!excludeName.empty() && text::equalsIgnoringCase(record->name, excludeName)))
            result->push(record->name);
        yieldToOtherThreads();
    }
    return result;
}

listRef QZdestinationList::getFlagNamesList(const std::string& flag, bool availableOnly, bool excludeSelf,
                                            bool seenByMeOnly, const std::string& excludeName)
{
    listRef names = std::make_shared<list>();
    names = flagNames(flag, true, availableOnly, excludeSelf, seenByMeOnly, excludeName);
    return names;
}

listRef QZdestinationList::getNotFlagNamesList(const std::string& flag, bool availableOnly, bool excludeSelf,
                                               bool seenByMeOnly, const std::string& excludeName)
{
    listRef names = std::make_shared<list>();
    names = flagNames(flag, false, availableOnly, excludeSelf, seenByMeOnly, excludeName);
    return names;
}

void QZdestinationList::getSortedDestinationList(std::vector<std::string>& names, bool sortByLastName, bool excludeSelf)
{
    for (const std::string& name : currentNames()) {
        names.push_back(name);
        yieldToOtherThreads();
    }
    // Runs over the whole vector, so the own name goes even when the caller had put it there.
    if (excludeSelf)
        std::erase_if(names, [this](const std::string& name) { return isOwnName(name); });
    // Each name's sort key is worked out once; keys compare as names do,
    // ignoring case.
    const RegEx lastWord("^([^,]*) ([^,]+)$");
    // Pairs each folded key with the name as written, so the order ignores case while the caller
    // gets the original spelling back.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    // std::move is only a cast here: the key is finished before the pair is built and takes the
    // string, so folding still reads the full name.
    for (std::string& name : names)
        keyed.emplace_back(text::fold(sortByLastName ? lastNameFirst(lastWord, name) : name), std::move(name));
    // Names with equal keys keep the order they were collected in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        names[i] = std::move(keyed[i].second);
}

// Appends to a list passed in, without looking for names already there. An empty notFlag or
// excludeName switches that test off.
void QZdestinationList::getAvailableNamesList(listRef& names, const std::string& excludeName,
                                              const std::string& notFlag, bool excludeSelf)
{
    if (!names)
        names = std::make_shared<list>();
    for (const std::string& name : currentNames()) {
        QZdestinationRef record = recordUnder(name);
        if (record && record->isAvailable() && (notFlag.empty() || !QZstuff::QZNhasNodeFlag(record->flags, notFlag))
            && (excludeName.empty() || !text::equalsIgnoringCase(name, excludeName))
            && !(excludeSelf && isOwnName(name)))
            names->append(name);
        yieldToOtherThreads();
    }
}

// Null when nobody stands under name.
QZdestinationRef QZdestinationList::getPublicDest(const std::string& name)
{
    QZdestinationRef record = recordUnder(name);
    return record ? publicCopy(*record, privateKeys) : nullptr;
}

std::shared_ptr<aHash> QZdestinationList::getPublicList()
{
    auto result = std::make_shared<aHash>();
    for (const std::string& name : currentNames()) {
        if (QZdestinationRef record = recordUnder(name))
            result->set(name, publicCopy(*record, privateKeys));
        yieldToOtherThreads();
    }
    return result;
}

// A client is someone this node has reached itself who does not carry the server flag.
// takeListedRecord clears the node's own time, so a person now reached through another server
// stops counting. An unknown name gives false.
bool QZdestinationList::isMyClient(const std::string& name)
{
    QZdestinationRef record = recordUnder(name);
    return record && record->lastTimeSeenByMe != 0 && !isServer(*record);
}

std::vector<std::pair<std::string, QZdestinationConstRef>> QZdestinationList::getMyClientsDestHash()
{
    std::vector<std::pair<std::string, QZdestinationConstRef>> result;
    for (const std::string& name : currentNames()) {
        QZdestinationRef record = recordUnder(name);
        // The same test as isMyClient, made on the record in hand; a change to one belongs in the
        // other too.
        if (record && record->lastTimeSeenByMe != 0 && !isServer(*record))
            result.emplace_back(name, record);
        yieldToOtherThreads();
    }
    return result;
}

bool QZdestinationList::areAddressesOnSameSubnet(const std::string& first, const std::string& second)
{
    // The interface the node binds to, as the node's own subnet test reads it.
    return subnet::sameSubnet(first, second, subnet::maskFor(node.localAddress()));
}

// The own entry counts, so a node that carries the "s" flag itself gets false. An empty list gives
// true.
bool QZdestinationList::noServerOnList()
{
    for (const std::string& name : currentNames()) {
        QZdestinationRef record = recordUnder(name);
        if (record && isServer(*record))
            return false;
        yieldToOtherThreads();
    }
    return true;
}

} // namespace velloq
