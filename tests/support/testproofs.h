#pragma once
// Proofs of every kind for the tests that drive the people list's write path
// directly, below the proof checks that make them in the program
// (transport/proofchecks.h), and the door to the list's records and tables
// for the set-ups that no road of the program makes.
#include "destinations/qzdestinationlist.h"
#include "foundation/filehash.h"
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
        return people.table.recordUnder(name);
    }
    // The list's table of what the rule of moves keeps, to write: for a
    // set-up of marks and dates an earlier run left.
    static MoveRecords& moveRecords(QZdestinationList& people) { return *people.moves; }
    // name on record at address, having proven the key in an answer to a
    // ping and never shown bound blocks: a node of an earlier build, which
    // is sent the earlier framing.
    static void earlierBuild(QZdestinationList& people, const std::string& name, const std::string& address)
    {
        people.addTCPIP(name, address, true, "lnx", "1.0", "", true, trusted());
        people.noteChallengeAnswered(name, {}, of(PersonProof::Kind::pingAnswer, name, address));
    }
    // The private notes, which the user writes in no window yet.
    static corePrivateNotes& privateNotes(QZdestinationList& people) { return *people.privateNotes; }
    // Marks a person the list holds as holding another network password, or
    // clears the mark, as the answers of an earlier moment left it; true
    // when that changed it.
    static bool markOtherPassword(QZdestinationList& people, const std::string& name, bool other)
    {
        if (!other)
            return people.marks.clear(name);
        return people.table.defined(name) && people.marks.mark(name);
    }
    // Puts record into the list under name as it stands, as a stored list
    // or a server's name list leaves it.
    static void put(QZdestinationList& people, const std::string& name, const QZdestinationRef& record)
    {
        people.table.set(name, record);
    }
    // Writes now what the list and the tables beside it were asked to save,
    // as they do when they go; a failure is logged as a gathered save's.
    // True when nothing is left unwritten.
    static bool saveNow(QZdestinationList& people)
    {
        bool saved = true;
        for (fileHash* table :
             {static_cast<fileHash*>(&people.table), static_cast<fileHash*>(people.deletedNames.get()),
              static_cast<fileHash*>(people.privateNotes.get()), static_cast<fileHash*>(people.moves.get())})
            saved = table->flushSaves() && saved;
        return saved;
    }
};

} // namespace velloq
