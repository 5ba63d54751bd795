#pragma once
// The people a node knows, to read: the face of the people list
// (qzdestinationlist.h) that its questions (destinationqueries.h) and the
// bound on people nobody vouches for (unvouchedbound.h) read it through,
// and the data keys that the node keeps of its own on a person.
#include "destinations/qzdestination.h"

#include <array>
#include <string>
#include <vector>

namespace velloq {

class MoveRecords;

// The address where the user put the person by hand.
inline constexpr const char* vouchedKey = "vouchedAt";
// The last time (clock seconds) this node's user sent the person mail or the
// node used the person as its server: it keeps the person on the list. An
// earlier build reads it as one more data pair.
inline constexpr const char* inUseKey = "inUseAt";
// What the node keeps of its own on a person, in data keys that every
// public copy leaves out.
inline constexpr std::array<const char*, 2> privateDataKeys{vouchedKey, inUseKey};

class KnownPeople {
public:
    virtual ~KnownPeople() = default;

    // The record kept under name, to read; nullptr when there is none.
    virtual QZdestinationConstRef record(const std::string& name) const = 0;
    // The names as they stand now, in table order, without yielding.
    virtual std::vector<std::string> currentNames() const = 0;
    // Whether name is the node's own.
    virtual bool isOwnName(const std::string& name) const = 0;
    // What the rule of moves keeps of each person (moverecords.h), to read:
    // the newest date of a message taken from them, whether they answer this
    // node's challenge with the key, whether their replies prove it.
    virtual const MoveRecords& moveRecords() const = 0;
};

} // namespace velloq
