/*
 * Answers questions about the known people without changing the list. The single-name functions
 * look one record up and test or copy it. The list functions start from a copy of the current
 * names and, where the name alone is not enough, look each record up before filtering. All of
 * these walks but namesAt yield between names, so their results gather what held at slightly
 * different moments. getPublicList builds on getPublicDest, which strips the node's private keys.
 */
#include "destinations/destinationqueries.h"

#include "destinations/moverecords.h"
#include "foundation/hash.h"
#include "foundation/qzstuff.h"
#include "messages/personproof.h"
#include "platform/exceptions.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <algorithm>
#include <utility>

namespace velloq {
namespace {

// A name sorts by its last word first: "Mary Ann Smith" as "Smith%Mary Ann".
// Names with a comma, and names of one word, sort as they are.
std::string lastNameFirst(const RegEx& lastWord, const std::string& name)
{
    // The first group is greedy, so the split falls at the last blank that has text after it.
    try {
        return lastWord.replaceFirst(name, "$2%$1");
    } catch (const RegExException&) {
        return name;
    }
}

} // namespace

bool defined(const KnownPeople& people, const std::string& name)
{
    return people.record(name) != nullptr;
}

bool isAvailable(const KnownPeople& people, const std::string& name)
{
    // One lookup held in a local, so the null test and the question concern the same record.
    const QZdestinationConstRef record = people.record(name);
    return record && record->isAvailable();
}

std::string vouchedAddress(const KnownPeople& people, const std::string& name)
{
    const QZdestinationConstRef record = people.record(name);
    if (!record || !record->TCPIPdest)
        return {};
    const std::string vouched = record->getData(vouchedKey);
    return vouched == record->TCPIPdest->ipAddr ? vouched : std::string();
}

std::string whyOutdated(const KnownPeople& people, const std::string& name, double time, const PersonProof& proof)
{
    // The user's word outdates nothing; on a trusted LAN, where anybody may
    // delete anybody, a date proves nothing either.
    if (proof.kind() == PersonProof::Kind::userVouches || proof.kind() == PersonProof::Kind::trustedLan
        || !defined(people, name))
        return {};
    // Dates are kept in whole seconds: hearing at 1000.7 reads back as 1000, so a time of 1000.3
    // is not outdated, while 999 is. A name never heard of gives 0, which outdates no time from 0
    // up.
    const double heard = people.moveRecords().heardDate(name);
    if (!(time < heard))
        return {};
    return "it is dated " + std::to_string(static_cast<long long>(time)) + ", before this node heard of \"" + name
           + "\" at " + std::to_string(static_cast<long long>(heard));
}

std::vector<std::string> namesAt(const KnownPeople& people, const std::string& address)
{
    std::vector<std::string> names;
    // This walk does not yield. The match is exact text, so an empty address finds the records
    // whose address is empty.
    for (const std::string& name : people.currentNames())
        if (const QZdestinationConstRef record = people.record(name);
            record && record->TCPIPdest && record->TCPIPdest->ipAddr == address)
            names.push_back(name);
    return names;
}

listRef getAllNamesAsList(const KnownPeople& people, const std::string& except)
{
    auto result = std::make_shared<list>();
    for (const std::string& name : people.currentNames()) {
        if (except.empty() || !text::equalsIgnoringCase(name, except))
            result->append(name);
        yieldToOtherThreads();
    }
    return result;
}

void getRecentIPList(const KnownPeople& people, DictionaryRef& ips)
{
    // ips is the caller's own reference, so the caller gets the new dictionary even when no
    // address is added.
    if (!ips)
        ips = std::make_shared<Dictionary>();
    // The number is the count before the insertion: with 2 addresses held, the next new ones get 2
    // and 3. An address already there keeps its number, also when several people share it.
    for (const std::string& name : people.currentNames()) {
        const QZdestinationConstRef record = people.record(name);
        if (record && !record->isAvailable() && !record->TCPIPdest->ipAddr.empty()
            && !ips->hasKey(record->TCPIPdest->ipAddr))
            ips->setValue(record->TCPIPdest->ipAddr, static_cast<std::int32_t>(ips->count()));
        yieldToOtherThreads();
    }
}

std::vector<QZdestinationConstRef> getAvailableList(const KnownPeople& people)
{
    std::vector<QZdestinationConstRef> records;
    for (const std::string& name : people.currentNames()) {
        QZdestinationConstRef record = people.record(name);
        // Reachability is tested once, at this name's turn; someone who drops out during a later
        // yield stays in the result.
        if (record && record->isAvailable())
            records.push_back(std::move(record));
        yieldToOtherThreads();
    }
    return records;
}

listRef getFlagNamesList(const KnownPeople& people, const std::string& flag, const FlagHolders& which)
{
    auto result = std::make_shared<list>();
    if (flag.empty())
        return result;
    for (const std::string& name : people.currentNames()) {
        const QZdestinationConstRef record = people.record(name);
        // The filters and the result use the name in the record, not the one it was looked up by.
        // push puts each name in front, so carriers A, B, C come back as C, B, A.
        if (record && QZstuff::QZNhasNodeFlag(record->flags, flag)
            && !(which.excludeSelf && people.isOwnName(record->name))
            && !(which.availableOnly && !record->isAvailable())
            && !(which.seenByMeOnly && record->lastTimeSeenByMe == 0)
            && !(!which.excludeName.empty() && text::equalsIgnoringCase(record->name, which.excludeName)))
            result->push(record->name);
        yieldToOtherThreads();
    }
    return result;
}

std::vector<std::string> getSortedDestinationList(const KnownPeople& people, const SortedNames& how)
{
    std::vector<std::string> names;
    for (const std::string& name : people.currentNames()) {
        names.push_back(name);
        yieldToOtherThreads();
    }
    if (how.excludeSelf)
        std::erase_if(names, [&people](const std::string& name) { return people.isOwnName(name); });
    // Each name's sort key is worked out once; keys compare as names do,
    // ignoring case.
    const RegEx lastWord("^([^,]*) ([^,]+)$");
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    // std::move only casts here; the name is really moved inside emplace_back, after its key is
    // made, whichever argument is evaluated first.
    for (std::string& name : names)
        keyed.emplace_back(text::fold(how.byLastName ? lastNameFirst(lastWord, name) : name), std::move(name));
    // Stable, so names whose folded keys are equal, such as "Ann" and "ann", keep their table
    // order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // names still has one slot per entry of keyed, each emptied by the move above, and is refilled
    // in sorted order.
    for (std::size_t i = 0; i < keyed.size(); ++i)
        names[i] = std::move(keyed[i].second);
    return names;
}

listRef getAvailableNamesList(const KnownPeople& people, const AvailableNames& which)
{
    auto names = std::make_shared<list>();
    for (const std::string& name : people.currentNames()) {
        const QZdestinationConstRef record = people.record(name);
        if (record && record->isAvailable()
            && (which.withoutFlag.empty() || !QZstuff::QZNhasNodeFlag(record->flags, which.withoutFlag))
            && (which.excludeName.empty() || !text::equalsIgnoringCase(name, which.excludeName))
            && !(which.excludeSelf && people.isOwnName(name)))
            names->append(name);
        yieldToOtherThreads();
    }
    return names;
}

QZdestinationRef getPublicDest(const KnownPeople& people, const std::string& name)
{
    const QZdestinationConstRef record = people.record(name);
    if (!record)
        return nullptr;
    // The list's record is shared and read-only, so the keys are removed from a copy that belongs
    // to the caller.
    auto copy = std::make_shared<QZdestination>(*record);
    for (const char* key : privateDataKeys) {
        copy->removeData(key);
        yieldToOtherThreads();
    }
    return copy;
}

std::shared_ptr<aHash> getPublicList(const KnownPeople& people)
{
    auto result = std::make_shared<aHash>();
    for (const std::string& name : people.currentNames()) {
        // A null copy means the person was removed during an earlier yield; no entry is made for
        // them.
        if (QZdestinationRef copy = getPublicDest(people, name))
            result->set(name, copy);
        yieldToOtherThreads();
    }
    return result;
}

} // namespace velloq
