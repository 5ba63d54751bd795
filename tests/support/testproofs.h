#pragma once
// Proofs of every kind for the tests that drive the people list's write path
// directly, below the proof checks that make them in the program
// (transport/proofchecks.h), and the door to the list's records for the
// set-ups that no road of the program makes.
#include "destinations/qzdestinationlist.h"
#include "messages/personproof.h"

#include <string>

namespace velloq {

class TestProofs {
public:
    // What a LAN without a network password writes: anything.
    static PersonProof trusted() { return PersonProof(PersonProof::Kind::trustedLan, {}, {}); }
    static PersonProof of(PersonProof::Kind kind, const std::string& name, const std::string& address)
    {
        return PersonProof(kind, name, address);
    }

    // The list's own record under name, to write: for a set-up that no road
    // of the program makes (what a stored file or an earlier run left, what
    // the user typed in a window the tests do not open). nullptr when there
    // is none.
    static QZdestinationRef writable(QZdestinationList& people, const std::string& name)
    {
        return people.recordUnder(name);
    }
    // The list's table of what the rule of moves keeps, to write: for a
    // set-up of marks and dates an earlier run left.
    static MoveRecords& moveRecords(QZdestinationList& people) { return *people.moveRecords; }
    // Marks the person as holding another network password, or clears the
    // mark, as the answers of an earlier moment left it.
    static bool markOtherPassword(QZdestinationList& people, const std::string& name, bool other)
    {
        return people.markOtherPassword(name, other);
    }
    // Puts record into the list under name as it stands, as a stored list
    // or a server's name list leaves it.
    static void put(QZdestinationList& people, const std::string& name, const QZdestinationRef& record)
    {
        people.set(name, record);
    }
};

} // namespace velloq
