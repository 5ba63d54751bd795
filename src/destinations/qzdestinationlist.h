#pragma once
// The node's table of the people it knows, kept in one file (PeopleTable,
// peopletable.h): a person's name to that person's QZdestination, the
// node's own entry among them, and its write path. Beside it the list keeps
// the deletion records, which stop older news from bringing a deleted
// person back, the private notes and what the rule of moves keeps of each
// person, each table in its own file; in memory for the run, the marks of
// another network password (otherpasswordmarks.h); and the bound on the
// people nobody vouches for (unvouchedbound.h). The files are the user's
// own: written with the owner's rights alone. What is asked of the list
// are free functions (destinationqueries.h) over the face it is read by
// (knownpeople.h), and who hears of its changes registers with its status
// clients (destinationstatusclients.h).
//
// Names compare ignoring case, here as everywhere: the table's keys, the
// deletion records, the "s" markers and the node flags.
//
// Everything a peer announces (name, address, platform, version, flags)
// passes the name and field check before it reaches a record; refused values
// change nothing and leave a log line.
//
// The write path: a person's record (a first record, an address, the flags,
// the on-line state, a rename, a deletion, the mark of another password)
// changes only through the methods that take a PersonProof
// (messages/personproof.h), which only the proof checks make. A proof that
// shows the person at the address writes all of it; one that only speaks as
// the person (a message opened with the key, which a recording opens too)
// finds them where they are on record and changes nothing they announce; a
// name list's records carry the server flag only on the trusted LAN's, the
// node's own or the user's word. Walks over the table and over the
// status clients yield to other threads after each step, and walk the names
// or clients of the moment they started, looking each name up again, so a
// change made meanwhile is never read past.
//
// setUnavailable, setOwnFlags, noteInUse and a change that empties the "s"
// markers naming a server save the list file; the other changes stay in
// memory until the caller saves. Saves of the list and of the tables beside
// it are gathered: each is written a moment after it is asked for, once for
// a whole burst of changes, and when the list goes. A write that fails is
// logged and tried again later; it never ends the program.
#include "destinations/coredeletednames.h"
#include "destinations/coreprivatenotes.h"
#include "destinations/destinationstatusclients.h"
#include "destinations/knownpeople.h"
#include "destinations/moverecords.h"
#include "destinations/namechange.h"
#include "destinations/otherpasswordmarks.h"
#include "destinations/peopletable.h"
#include "destinations/qzdestination.h"
#include "destinations/unvouchedbound.h"
#include "messages/personproof.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class QZnodeInfo;
class helloPacket;

class QZdestinationList : public KnownPeople {
public:
    // Loads the files; a missing list file is made at once, empty, and
    // missing deletion-record, notes and move-record files are made by their
    // first change; without a move-record file that table lives in memory.
    // owningNode owns the list and outlives it.
    QZdestinationList(FolderItemRef destListFile, FolderItemRef deletedNameFile, FolderItemRef privateNotesFile,
                      QZnodeInfo& owningNode, FolderItemRef moveRecordsFile = nullptr);

    // The table's reading side (knownpeople.h), and its save.
    QZdestinationConstRef record(const std::string& name) const override;
    std::vector<std::string> currentNames() const override;
    bool isOwnName(const std::string& name) const override;
    const MoveRecords& moveRecords() const override { return *moves; }
    void save();

    // Entries and changes.

    // Adds or updates the node's own entry at 127.0.0.1, available.
    void setDefault(bool touch);
    // "prevDelete" when name was deleted later than time: nothing changes and
    // dest keeps what it held. Otherwise the deletion record goes, and the
    // answer is "updated" with dest the record kept under name, left as it
    // was, or "new" with dest a new record stored under name, without an
    // address. "prevDelete" also when the name or a field fails the check
    // for what peers announce. Unless proof is the trusted LAN's, a new
    // record carries no server flag: only its own proof gives that.
    std::string makeIfNotDefined(const std::string& name, QZdestinationConstRef& dest, const std::string& platform,
                                 const std::string& version, const std::string& flags, double time,
                                 const PersonProof& proof);
    // Adds or updates a person seen at ip; with touch, seen now. A known
    // person keeps the platform of its record. A proof that does not show
    // the person at ip only marks a person on record at ip as seen there,
    // keeping what the record says of them; otherwise nothing changes.
    void addTCPIP(const std::string& name, const std::string& ip, bool available, const std::string& platform,
                  const std::string& version, const std::string& flags, bool touch, const PersonProof& proof);
    void addTCPIP(const helloPacket& packet, const std::string& ip, bool available, const PersonProof& proof);
    // A proven server's name list lists name, now reached through server:
    // the record takes the listed on-line state, platform and version, and
    // the later of the two times anyone saw the person; this node no longer
    // counts as reaching the person itself (the address and its own time
    // go). The listed flags are taken under proof, the server flag only on
    // the trusted LAN; a server that stops being one no longer vouches for
    // the people learned from it. The origin's own record never names
    // itself as its server.
    void takeListedRecord(const std::string& name, const QZdestination& listed, const std::string& server,
                          const PersonProof& proof);
    // The node's own entry at address (several nodes on one machine each
    // have their own), or with flags, saved; only under the own entry's proof.
    void setOwnAddress(const std::string& address, const PersonProof& proof);
    void setOwnFlags(const std::string& flags, const PersonProof& proof);
    // Marks a known person unavailable and saves.
    void setUnavailable(const std::string& name);
    // Marks unavailable each person reached through serverName (the "s"
    // marker names it), without saving nor telling the clients.
    void setUnavailableThrough(const std::string& serverName);
    // Marks everybody unavailable, the own entry too.
    void reset();
    // Deletions and renames pass the same rules here, whoever asks: both
    // names checked, and a peer's word dated before the list last heard of
    // either person changing nothing (the user's and the trusted LAN's are
    // not held to dates).
    //
    // Removes the person, records the deletion at time (now, when time lies
    // in the future) when the list knew the person, and drops the person's
    // note. (`delete` in the list's vocabulary; the word is taken in C++.)
    NameChange deleteKey(const std::string& name, double time, bool refresh, const PersonProof& proof);
    // Deletes oldName as deleteKey does and stores its record under newName;
    // "s" markers naming oldName name newName afterwards, also when nobody
    // stood under oldName.
    NameChange changeName(const std::string& oldName, const std::string& newName, double time,
                          const PersonProof& proof);
    // Sets a data pair of a known person, and "+d" to a stamp that is not
    // empty: the user's own word, or what the node keeps of its own.
    void changeDataNoRefreshSave(const std::string& name, const std::string& key, const std::string& value,
                                 const std::string& stamp);

    // The node at address holds another network password: each person
    // recorded there, now or later, is marked so and off-line, with a log
    // line, until the password matches there again. True when the address
    // was not marked before (and there was room to keep it).
    bool markOtherPasswordAt(const std::string& address);
    // A message or a ping's answer from address opened with the network
    // key: the address's mark goes, and name's; true when name was marked.
    // Nothing changes unless proof speaks as name.
    bool passwordMatchesAt(const std::string& name, const std::string& address, const PersonProof& proof);
    // Who is marked, to read.
    const OtherPasswordMarks& otherPasswordMarks() const { return marks; }

    // What the rule of moves keeps of each person (moveRecords()) is
    // written, for a person the list holds, only where proof speaks as
    // them: a message taken from them, dated; their answer to this node's
    // challenge (a pingAnswer proof), with what its proven lines showed of
    // their build; a reply of theirs that proved the key (a reply or
    // pingAnswer proof); their node taking bound blocks (their proven reply
    // or answer said so) and sending them (a message of theirs opened in
    // them). Otherwise nothing changes: a replay's date, or a stranger's
    // answer under the name, would hold the person to a proof or a date
    // that was never theirs. Nothing here lowers a mark of the build but
    // whether their node takes AES-256-GCM blocks, which each proven answer
    // sets as it says (a choice of pace, not a bound): only a deletion does, with the whole record (placing the person
    // at an address by hand vouches for the address, not for a build). The node's own entry is held to no proof of its
    // own: no answer or reply marks it.
    struct BuildShown {
        bool provesReplies = false;
        bool takesBound = false;
        bool takesReceiverBound = false;
        bool takesGcm = false;
    };
    // What the blocks are bound to, beside their place: their connection
    // alone, or their receiver too (which implies the first), under the
    // node's cipher or AES-256-GCM.
    enum class BoundTo { connection, receiver, receiverGcm };
    void noteMessageTaken(const std::string& name, double date, const PersonProof& proof);
    void noteChallengeAnswered(const std::string& name, const BuildShown& shown, const PersonProof& proof);
    void noteReplyProven(const std::string& name, const PersonProof& proof);
    void noteTakesBound(const std::string& name, BoundTo to, const PersonProof& proof);
    void noteSendsBound(const std::string& name, BoundTo to, const PersonProof& proof);

    // Who hears of the list's changes.
    DestinationStatusClients& statusClients() { return clients; }

    // Whether mail waits for the person, to go to them or as its author,
    // which keeps them on the list: the messenger that holds the mail sets
    // it while it lives (unset: none waits).
    void setMailWaitsFor(std::function<bool(const std::string& name)> waits);

private:
    // The tests' door to the records and the tables (tests/support/testproofs.h),
    // for set-ups that no road of the program makes; no source of the
    // program defines it.
    friend class TestProofs;

    // makeIfNotDefined and deleteKey once the proof has been weighed (and,
    // for removePerson, the name checked).
    std::string makeRecord(const std::string& name, QZdestinationRef& dest, const std::string& platform,
                           const std::string& version, const std::string& flags, double time);
    void removePerson(const std::string& name, double time, bool refresh);
    // Marks name, recorded at address, as holding another network password,
    // off-line; said in the log when it was not marked.
    void noteOtherPassword(const std::string& name, const std::string& address);

    QZnodeInfo& node;
    PeopleTable table;
    std::shared_ptr<CoreDeletedNames> deletedNames;
    std::shared_ptr<corePrivateNotes> privateNotes;
    // What the rule of moves keeps of each person; a person deleted or
    // renamed leaves it.
    std::shared_ptr<MoveRecords> moves;
    DestinationStatusClients clients{*this};
    OtherPasswordMarks marks{clients};
    UnvouchedBound bound;
};

using QZdestinationListRef = std::shared_ptr<QZdestinationList>;

// The user sent the person mail, or the node used the person as its server,
// now (inUseKey), and the list is saved; a person the list does not hold, and
// the node itself, are left out.
void noteInUse(QZdestinationList& people, const std::string& name);

} // namespace velloq
