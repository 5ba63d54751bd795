#pragma once
// The questions asked of the people list (qzdestinationlist.h), through the
// face it reads by (knownpeople.h); none changes it. Each walk takes the names of the moment it starts and looks every
// name up again as it goes, yielding after each, so an entry removed meanwhile is skipped, never read past.
#include "destinations/knownpeople.h"
#include "destinations/qzdestination.h"
#include "foundation/list.h"
#include "platform/dictionary.h"

#include <memory>
#include <string>
#include <vector>

namespace velloq {

class PersonProof;
class aHash;

// True when a record is kept under the name.
bool defined(const KnownPeople& people, const std::string& name);
// True when a record is kept under the name and that record is reachable now.
bool isAvailable(const KnownPeople& people, const std::string& name);
// The address where the user put the person by hand, while the record is
// still there; empty otherwise.
std::string vouchedAddress(const KnownPeople& people, const std::string& name);
// Why a deletion or rename of name dated time, on proof, changes nothing:
// the list heard of the person for good after it (the record made, the key
// proven again, the user's own act); neither the user's own word nor the
// trusted LAN's is held to that. Empty when it does change the person.
std::string whyOutdated(const KnownPeople& people, const std::string& name, double time, const PersonProof& proof);
// The names whose address on record is address.
std::vector<std::string> namesAt(const KnownPeople& people, const std::string& address);
// Every name but except, in table order.
listRef getAllNamesAsList(const KnownPeople& people, const std::string& except);

// Adds the addresses of people known but not reachable now, each once,
// numbered on from the count ips held; ips is made when nullptr.
void getRecentIPList(const KnownPeople& people, DictionaryRef& ips);
// The records (not copies, to read) of the people reachable now.
std::vector<QZdestinationConstRef> getAvailableList(const KnownPeople& people);
// Which of the people who carry a flag a question takes: all of them, but
// for what is asked here (getFlagNamesList(people, "s", {.availableOnly =
// true, .excludeName = name})).
struct FlagHolders {
    // Only those reachable now.
    bool availableOnly = false;
    // Not this node.
    bool excludeSelf = false;
    // Only those this node has heard from itself, not those a server's name
    // list alone brought.
    bool seenByMeOnly = false;
    // Not the person of this name; empty: nobody left out by name.
    std::string excludeName = {};
};
// The names of the records that carry flag (none for an empty flag), in
// reverse table order.
listRef getFlagNamesList(const KnownPeople& people, const std::string& flag, const FlagHolders& which = {});
// How a list of every name is sorted, and whom it leaves out.
struct SortedNames {
    // By the part after the last blank ("Mary Ann Smith" as "Smith%Mary
    // Ann"); otherwise by the whole name.
    bool byLastName = false;
    bool excludeSelf = false;
};
// Every name, sorted.
std::vector<std::string> getSortedDestinationList(const KnownPeople& people, const SortedNames& how = {});
// Which of the people reachable now a question takes: all of them, but for
// what is asked here.
struct AvailableNames {
    // Not this node.
    bool excludeSelf = false;
    // Not those who carry this flag; empty: no flag leaves anybody out.
    std::string withoutFlag = {};
    // Not the person of this name; empty: nobody left out by name.
    std::string excludeName = {};
};
// The names of the people reachable now.
listRef getAvailableNamesList(const KnownPeople& people, const AvailableNames& which = {});
// A copy of the person's record without the private data keys; nullptr for
// a name the list does not hold.
QZdestinationRef getPublicDest(const KnownPeople& people, const std::string& name);
// Every record's public copy, by name.
std::shared_ptr<aHash> getPublicList(const KnownPeople& people);

} // namespace velloq
