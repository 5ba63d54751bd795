#pragma once
// The node's table of the people it knows, kept in one file: a person's name
// to that person's QZdestination, the node's own entry among them. Beside it
// the list keeps the deletion records, which stop older news from bringing a
// deleted person back, and the private notes, each table in its own file.
// The three files are the user's own: written with the owner's rights alone.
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
// Only setUnavailable, changeData, changePrivateData and clearListOfServer
// save the list file; the other changes stay in memory until the caller saves.
// Saves of the list, of the deletion records and of the notes are gathered:
// each is written a moment after it is asked for, once for a whole burst of
// changes, and when the list goes. A write that fails is logged and tried
// again later; it never ends the program.
#include "destinations/coredeletednames.h"
#include "destinations/coreprivatenotes.h"
#include "destinations/moverecords.h"
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationstatusclient.h"
#include "foundation/filehash.h"
#include "foundation/list.h"
#include "foundation/sourceallowance.h"
#include "messages/personproof.h"
#include "platform/clock.h"
#include "platform/dictionary.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velloq {

class QZnodeInfo;
class helloPacket;

// The table is a file hash of the list's own: callers read the records
// through record and the queries, as const, and write them only through the
// list's methods.
class QZdestinationList : private selfLoadFileHash {
public:
    // Loads the files; a missing list file is made at once, empty, and
    // missing deletion-record, notes and move-record files are made by their
    // first change; without a move-record file that table lives in memory.
    // owningNode owns the list and outlives it.
    QZdestinationList(FolderItemRef destListFile, FolderItemRef deletedNameFile, FolderItemRef privateNotesFile,
                      QZnodeInfo& owningNode, FolderItemRef moveRecordsFile = nullptr);
    // Writes the saves still due.
    ~QZdestinationList() override;

    // Writes now what the list, the deletion records and the notes have
    // been asked to save; a failure is logged. True when nothing is left unwritten.
    bool saveNow();

    // The table's reading side, and its save.
    using selfLoadFileHash::defined;
    using selfLoadFileHash::len;
    using selfLoadFileHash::nthKey;
    using selfLoadFileHash::save;
    // The record kept under name, to read; nullptr when there is none.
    QZdestinationConstRef record(const std::string& name);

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
    // The flags a name list gives a person already known, under proof: the
    // server flag only on the trusted LAN. A server that stops being one
    // no longer vouches for the people learned from it.
    void takeListedFlags(const std::string& name, const std::string& flags, const PersonProof& proof);
    // A proven server's name list lists name, now reached through server:
    // the record takes the listed on-line state, platform and version, and
    // the later of the two times anyone saw the person; this node no longer
    // counts as reaching the person itself (the address and its own time
    // go). The listed flags go as takeListedFlags takes them. The origin's
    // own record never names itself as its server.
    void takeListedRecord(const std::string& name, const QZdestination& listed, const std::string& server,
                          const PersonProof& proof);
    // The node's own entry at address (several nodes on one machine each
    // have their own), or with flags, saved; only under the own entry's proof.
    void setOwnAddress(const std::string& address, const PersonProof& proof);
    void setOwnFlags(const std::string& flags, const PersonProof& proof);
    // The address where the user put the person by hand, while the record
    // is still there; empty otherwise.
    std::string vouchedAddress(const std::string& name);
    // Marks a known person unavailable and saves.
    void setUnavailable(const std::string& name);
    // Marks unavailable each person reached through serverName (the "s"
    // marker names it), without saving nor telling the clients.
    void setUnavailableThrough(const std::string& serverName);
    // Marks everybody unavailable, the own entry too.
    void reset();
    // True when a record is kept under the name and that record is reachable now.
    bool isAvailable(const std::string& name);
    // A known person is seen now.
    void touch(const std::string& name);
    // Removes the person, records the deletion at time (now, when time lies
    // in the future) when the list knew the person, and drops the person's
    // note; a peer's deletion dated before the list last heard of the person
    // (whyOutdated) changes nothing. (`delete` in the list's vocabulary; the
    // word is taken in C++.)
    void deleteKey(const std::string& name, double time, bool refresh, const PersonProof& proof);
    // Why a deletion or rename of name dated time, on proof, changes
    // nothing: the list heard of the person for good after it (the record
    // made, the key proven again, the user's own act); neither the user's
    // own word nor the trusted LAN's is held to that. Empty when it does
    // change the person.
    std::string whyOutdated(const std::string& name, double time, const PersonProof& proof);
    // Deletes oldName as deleteKey does and stores its record under newName;
    // "s" markers naming oldName name newName afterwards.
    void changeName(const std::string& oldName, const std::string& newName, double time, const PersonProof& proof);
    // Deletes everybody but the node itself, at one time.
    void clearList();
    // Empties the "s" marker of every record that names serverName, and saves.
    void clearListOfServer(const std::string& serverName);
    // Sets a data pair of a known person (and "+d" to a stamp that is not
    // empty), refreshes the clients and saves.
    void changeData(const std::string& name, const std::string& key, const std::string& value,
                    const std::string& stamp);
    void changeDataNoRefreshSave(const std::string& name, const std::string& key, const std::string& value,
                                 const std::string& stamp);
    void changePrivateData(const std::string& name, const std::string& key, const std::string& value);
    // A data key that public copies leave out.
    void addPrivateKey(const std::string& key);
    // Every name but except, in table order.
    listRef getAllNamesAsList(const std::string& except);
    // Whether the person is marked as holding another network password. The
    // mark lives in memory for the run: it is never stored nor sent.
    bool usesOtherPassword(const std::string& name) const;
    // The node at address holds another network password: each person
    // recorded there, now or later, is marked so and off-line, with a log
    // line, until the password matches there again. True when the address
    // was not marked before (and there was room to keep it).
    bool markOtherPasswordAt(const std::string& address);
    // A message or a ping's answer from address opened with the network
    // key: the address's mark goes, and name's; true when name was marked.
    // Nothing changes unless proof speaks as name.
    bool passwordMatchesAt(const std::string& name, const std::string& address, const PersonProof& proof);

    // Status clients. Each pass tells the clients registered when it began,
    // in registration order; a client registered twice is told twice.

    // The client stays alive while registered.
    void registerDestinationStatusClient(const QZdestinationStatusClientRef& client);
    // Drops the first registration of this very client.
    void unregisterDestinationStatusClient(const QZdestinationStatusClientRef& client);
    // destinationStatusRefresh(this list, name), name passed as given.
    void refreshStatusClients(const std::string& name);

    // Queries; none changes the list.

    // Adds the addresses of people known but not reachable now, each once,
    // numbered on from the count ips held; ips is made when nullptr.
    void getRecentIPList(DictionaryRef& ips);
    // Appends the records (not copies, to read) of the people reachable now.
    void getAvailableList(std::vector<QZdestinationConstRef>& records);
    // The names of the records that carry flag (none for an empty flag), in
    // reverse table order.
    listRef getFlagNamesList(const std::string& flag, bool availableOnly, bool excludeSelf, bool seenByMeOnly,
                             const std::string& excludeName);
    // The same for the records that do not carry flag.
    listRef getNotFlagNamesList(const std::string& flag, bool availableOnly, bool excludeSelf, bool seenByMeOnly,
                                const std::string& excludeName);
    // Appends every name and sorts names, by the part after the last blank
    // when sortByLastName ("Mary Ann Smith" as "Smith%Mary Ann").
    void getSortedDestinationList(std::vector<std::string>& names, bool sortByLastName, bool excludeSelf);
    // Appends the names of the people reachable now; names is made when nullptr.
    void getAvailableNamesList(listRef& names, const std::string& excludeName, const std::string& notFlag,
                               bool excludeSelf);
    // A copy of the person's record without the private data keys; nullptr
    // for a name the list does not hold.
    QZdestinationRef getPublicDest(const std::string& name);
    // Every record's public copy, by name.
    std::shared_ptr<aHash> getPublicList();
    // True when this node has seen the person itself and the person is no server.
    bool isMyClient(const std::string& name);
    // The records (not copies, to read) for which isMyClient holds, each
    // with its name, in table order.
    std::vector<std::pair<std::string, QZdestinationConstRef>> getMyClientsDestHash();
    // True when both addresses lie in the subnet of this machine's network interface.
    bool areAddressesOnSameSubnet(const std::string& first, const std::string& second);
    // True when no record, the own one included, carries the server flag.
    bool noServerOnList();
    // The names whose address on record is address.
    std::vector<std::string> namesAt(const std::string& address);

    // People nobody vouches for (heard of from datagrams, a UDP hello, a
    // DNS-SD announcement, the answer to a ping one of them set off, or,
    // without the password, from a message, each as cheap to make up as the
    // next) cost whoever makes them up nothing but an address each. Each
    // source address brings at most maxNewcomersPerSourcePerMinute people
    // new to the list a minute, whatever road they come by (the user's own
    // act excepted). The list keeps at most maxUnvouchedPeople of them, and
    // none it has not heard from in unvouchedPeopleAge seconds of this
    // run (looked for at the first newcomer of each hour): a data folder
    // opened after a month away drops nobody at once. A person dropped so
    // comes back with their next hello, and nothing the user chose goes
    // with them. A LAN of a few hundred people fits in the bound with room
    // for a thousand more, and a month covers a holiday. Past the bound,
    // an eighth of it leaves at once, those that the source that brought
    // the most brought first (people learned from a server's list are
    // vouched for, and count against nobody), so that a flood costs a
    // walk over the list once per so many newcomers, not for each, and
    // takes its own names out.
    static constexpr std::size_t maxUnvouchedPeople = 1024;
    static constexpr std::size_t unvouchedPeopleLeavingAtOnce = maxUnvouchedPeople / 8;
    static constexpr double unvouchedPeopleAge = 30 * 24 * 3600.0;
    static constexpr double unvouchedAgeSweepSeconds = 3600;
    static constexpr std::size_t maxNewcomersPerSourcePerMinute = 64;
    // The private data key of the last time (clock seconds) this node's
    // user sent the person mail or the node used the person as its server:
    // it keeps the person on the list. An earlier build reads it as one
    // more data pair.
    static constexpr const char* inUseKey = "inUseAt";
    // The user sent the person mail, or the node used the person as its
    // server, now; a person the list does not hold is left out.
    void noteInUse(const std::string& name);
    // Whether mail waits for the person, to go to them or as its author:
    // the messenger that holds the mail sets it while it lives (unset: none
    // waits).
    std::function<bool(const std::string& name)> mailWaitsFor;

    // What the rule of moves keeps of each person (moverecords.h), read: the
    // newest date of a message taken from them, whether they answer this
    // node's challenge with the key, whether their replies prove it.
    double newestMessageDate(const std::string& name) const;
    bool answersChallenges(const std::string& name) const;
    bool provesReplies(const std::string& name) const;
    // And written, for a person the list holds, only where proof speaks as
    // them: a message taken from them, dated; their answer to this node's
    // challenge (a pingAnswer proof), with or without the line that proves
    // replies; a reply of theirs that proved the key (a reply or pingAnswer
    // proof). Otherwise nothing changes: a replay's date, or a stranger's
    // answer under the name, would hold the person to a proof or a date
    // that was never theirs. The node's own entry is held to no proof of
    // its own: no answer or reply marks it.
    void noteMessageTaken(const std::string& name, double date, const PersonProof& proof);
    void noteChallengeAnswered(const std::string& name, bool givesReplyProof, const PersonProof& proof);
    void noteReplyProven(const std::string& name, const PersonProof& proof);

    QZnodeInfo& node;
    std::vector<std::string> privateKeys;
    std::shared_ptr<corePrivateNotes> privateNotes;

protected:
    // The tests' door to the records (tests/support/testproofs.h), for
    // set-ups that no road of the program makes; no source of the program
    // defines it.
    friend class TestProofs;

    // destinationStatusChanged(name, the record's status) when name is known.
    void notifyStatusClients(const std::string& name);

    std::shared_ptr<CoreDeletedNames> deletedNames;
    // What the rule of moves keeps of each person; a person deleted or
    // renamed leaves it.
    std::shared_ptr<MoveRecords> moveRecords;

private:
    // Marks a known person as holding another network password, or clears
    // the mark; true when that changed it, and then the clients are
    // refreshed. Set by markOtherPasswordAt, cleared only by
    // passwordMatchesAt, which takes the proof.
    bool markOtherPassword(const std::string& name, bool other);

    // The table's own, which the people's versions below would hide: the
    // list's write path takes a proof, these none.
    using selfLoadFileHash::deleteKey;
    using selfLoadFileHash::setDefault;

    // makeIfNotDefined and deleteKey once the proof has been weighed.
    std::string makeRecord(const std::string& name, QZdestinationRef& dest, const std::string& platform,
                           const std::string& version, const std::string& flags, double time);
    void removePerson(const std::string& name, double time, bool refresh);
    // Whether proof is the node's own word, what the own entry takes; a log
    // line names what stays otherwise.
    bool ownEntryProof(const PersonProof& proof, const std::string& what);
    // The record under name; nullptr when there is none. A value that is not
    // a record raises IllegalCastException.
    QZdestinationRef recordUnder(const std::string& name);
    // The names as they stand now, without yielding.
    std::vector<std::string> currentNames() const;
    bool isOwnName(const std::string& name) const;
    // Drops the entries of a loaded file that are not people's records.
    void dropUnreadableEntries();
    listRef flagNames(const std::string& flag, bool withFlag, bool availableOnly, bool excludeSelf, bool seenByMeOnly,
                      const std::string& excludeName);
    // Whether nobody vouches for the person: they never proved the network
    // key, no server's list names them, the user gave them no nickname,
    // comments, note or hidden mark, the record holds no value of a private
    // data key (what the node keeps of its own on a person, as an address
    // the user gave by hand), and no mail waits for them; never the node
    // itself.
    bool isUnvouched(const std::string& name);
    // Drops the unvouched people beyond the bound, once newcomer joined
    // them; never newcomer. A walk over the list: only while the list is
    // longer than the bound, or when the age is due to be looked for.
    void boundUnvouchedPeople(const std::string& newcomer);
    double lastUnvouchedSweep = 0;
    // The clock when the list was loaded, from which the age counts.
    double runStarted = Clock::current().now();
    // Whether name, from source, may be recorded: a person the list holds,
    // the own entry and the user's act always; a newcomer while source has
    // its allowance left, with a log line at the first refusal of a run.
    bool mayRecordNewcomer(const std::string& name, const std::string& source, const PersonProof& proof);
    SourceAllowance newcomersBySource{maxNewcomersPerSourcePerMinute};

    std::vector<QZdestinationStatusClientRef> clients;
    // Marks name, recorded at address, as holding another network password,
    // off-line; said in the log when it was not marked.
    void noteOtherPassword(const std::string& name, const std::string& address);

    // Folded names of the people marked as holding another network password.
    std::set<std::string> otherPassword;
    // The addresses where another network password was met, up to
    // maxOtherPasswordAddresses.
    std::set<std::string> otherPasswordAddresses;
    static constexpr std::size_t maxOtherPasswordAddresses = 256;
};

using QZdestinationListRef = std::shared_ptr<QZdestinationList>;

} // namespace velloq
