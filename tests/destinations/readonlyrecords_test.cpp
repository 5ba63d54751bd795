// What the people list hands out can only be read, and only the proof checks
// make a proof: checked when this file compiles. A record handed out that
// could be written, or a proof that a plain packet's reader could make,
// would let a road that proves nothing change who is where under the
// password, and this file would no longer compile.
#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/filehash.h"
#include "messages/personproof.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace velloq {
namespace {

// What the list hands out, by each road a caller has.
using Handed = decltype(std::declval<QZdestinationList&>().record(""));
using HandedByWalks = decltype(getAvailableList(std::declval<QZdestinationList&>()))::value_type;
using HandedOnMaking = QZdestinationConstRef;

// Each write that a road could make on a record it was handed.
template <class Record>
concept FlagsCanBeWritten = requires(Record record)
{
    record->flags = "s";
};
template <class Record>
concept AddressCanBeWritten = requires(Record record)
{
    record->TCPIPdest->ipAddr = "10.0.0.9";
};
template <class Record>
concept OnLineCanBeWritten = requires(Record record)
{
    record->TCPIPdest->available = true;
};
template <class Record>
concept NameCanBeWritten = requires(Record record)
{
    record->name = "ann";
};
template <class Record>
concept SeenCanBeWritten = requires(Record record)
{
    record->lastTimeSeenByMe = 1.0;
};
template <class Record>
concept DataCanBeWritten = requires(Record record)
{
    record->setData("s", "srv");
};
template <class Record>
concept DataPartCanBeWritten = requires(Record record)
{
    record->data->setValue("s", "srv");
};
template <class Record>
concept TextCanBeRead = requires(Record record)
{
    record->unserialize("");
};

template <class Record>
concept WhoOrWhereCanBeWritten =
    FlagsCanBeWritten<Record> || AddressCanBeWritten<Record> || OnLineCanBeWritten<Record> || NameCanBeWritten<Record>;
template <class Record>
concept AnythingElseCanBeWritten =
    SeenCanBeWritten<Record> || DataCanBeWritten<Record> || DataPartCanBeWritten<Record> || TextCanBeRead<Record>;
template <class Record>
concept CanBeWritten = WhoOrWhereCanBeWritten<Record> || AnythingElseCanBeWritten<Record>;

static_assert(std::is_same_v<Handed, QZdestinationConstRef>);
static_assert(std::is_same_v<HandedByWalks, QZdestinationConstRef>);
static_assert(!CanBeWritten<Handed>, "a record the list hands out is read-only, its address and data too");
static_assert(!CanBeWritten<HandedByWalks>);
static_assert(!CanBeWritten<HandedOnMaking>);
static_assert(!std::is_convertible_v<HandedOnMaking, QZdestinationRef>);
static_assert(!std::is_assignable_v<decltype((std::declval<Handed>()->flags)), std::string>);
static_assert(!std::is_assignable_v<decltype((std::declval<Handed>()->TCPIPdest->ipAddr)), std::string>);
// The same checks see a writable record as writable.
static_assert(FlagsCanBeWritten<QZdestinationRef>);
static_assert(AddressCanBeWritten<QZdestinationRef>);
static_assert(OnLineCanBeWritten<QZdestinationRef>);
static_assert(NameCanBeWritten<QZdestinationRef>);
static_assert(SeenCanBeWritten<QZdestinationRef>);
static_assert(DataCanBeWritten<QZdestinationRef>);
static_assert(DataPartCanBeWritten<QZdestinationRef>);
static_assert(TextCanBeRead<QZdestinationRef>);

// The table under the list is the list's own.
template <class List>
concept TableCanBeSet = requires(List& people, Variant value)
{
    people.set("ann", value);
};
template <class List>
concept TableCanBeGot = requires(List& people)
{
    people.get("ann");
};
template <class List>
concept TableCanBeLoaded = requires(List& people)
{
    people.load();
};
template <class List>
concept TableKeyCanBeDeleted = requires(List& people)
{
    people.deleteKey("ann");
};
static_assert(!TableCanBeSet<QZdestinationList> && !TableCanBeGot<QZdestinationList>);
static_assert(!TableCanBeLoaded<QZdestinationList> && !TableKeyCanBeDeleted<QZdestinationList>);
static_assert(TableCanBeSet<fileHash> && TableCanBeGot<fileHash> && TableCanBeLoaded<fileHash>);
static_assert(TableKeyCanBeDeleted<fileHash>);
static_assert(!std::is_convertible_v<QZdestinationList*, fileHash*>);
static_assert(!std::is_convertible_v<QZdestinationList*, hash*>);

// The tables beside it that a proof writes, the marks of another password
// and what the rule of moves keeps, are handed out to read alone.
template <class Table>
concept ReadOnly = std::is_const_v<std::remove_reference_t<Table>>;
static_assert(ReadOnly<decltype(std::declval<QZdestinationList&>().otherPasswordMarks())>);
static_assert(ReadOnly<decltype(std::declval<QZdestinationList&>().moveRecords())>);

// A proof is made by the proof checks alone: no constructor but the copy's
// and the move's is open to anybody else.
static_assert(!std::is_default_constructible_v<PersonProof>);
static_assert(!std::is_constructible_v<PersonProof, PersonProof::Kind, std::string, std::string>);
static_assert(!std::is_constructible_v<PersonProof, std::string, std::string>);
static_assert(!std::is_constructible_v<PersonProof, PersonProof::Kind>);
static_assert(std::is_copy_constructible_v<PersonProof>);

} // namespace
} // namespace velloq
