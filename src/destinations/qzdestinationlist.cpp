// The destination list's file, its entries and the changes made to them.
#include "destinations/qzdestinationlist.h"

#include "destinations/destinationqueries.h"
#include "destinations/hellopacket.h"
#include "foundation/qzstuff.h"
#include "messages/namecheck.h"
#include "messages/qznodeinfo.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace velloq {
namespace {

const char* const logSource = "QZdestinationList";

void logRefused(logger* log, const std::string& why)
{
    QZstuff::QZNlog(log, 3, logSource, "the destination list ignores news in which " + why);
}

// Whether proof vouches for any flags a name list gives: the trusted LAN,
// the node's own word or the user's.
bool takesListedServerFlag(const PersonProof& proof)
{
    return proof.kind() == PersonProof::Kind::trustedLan || proof.kind() == PersonProof::Kind::ownRecord
           || proof.kind() == PersonProof::Kind::userVouches;
}

// flags without the server flag, which "s" in any case marks.
std::string withoutServerFlag(std::string flags)
{
    std::erase_if(flags, [](char c) { return c == 's' || c == 'S'; });
    return flags;
}

// Why values that a peer announces about a person may not reach the list, or empty.
std::string whyAnnouncedIsRefused(const std::string& name, const std::string& platform, const std::string& version,
                                  const std::string& flags)
{
    std::string why = nameCheck::whyPeerNameIsRefused(name);
    if (why.empty())
        why = nameCheck::whyFieldIsRefused("platform", platform);
    if (why.empty())
        why = nameCheck::whyFieldIsRefused("version", version);
    if (why.empty())
        why = nameCheck::whyFieldIsRefused("node flags", flags);
    return why;
}

// The list and its two tables change on a peer's news: their saves are
// gathered into one write a moment later, and a write that fails (a full
// disk) is logged and tried again, never fatal; the tables in memory stay right.
void reportFailedSave(logger* log, const std::string& error)
{
    QZstuff::QZNlog(log, 3, logSource, "cannot save, trying again later: " + error);
}

// The people file may have been made readable by others before (older
// copies made it so for every user of the machine); it is brought back to
// its owner alone, on the open descriptor so that a link put in its place is
// never followed. The file is handed on to its table.
FolderItemRef keptToOwner(logger* log, FolderItemRef file)
{
    if (!file || !file->exists())
        return file;
    const int fd = ::open(file->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        QZstuff::QZNlog(log, 3, logSource, "cannot open " + file->path().string() + ": " + std::strerror(errno));
        return file;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0077) != 0 && ::fchmod(fd, 0600) != 0)
        QZstuff::QZNlog(log, 3, logSource,
                        "cannot make " + file->path().string() + " private to its owner: " + std::strerror(errno));
    ::close(fd);
    return file;
}

// Whether proof is the node's own word, what the own entry takes; a log line
// names what stays otherwise.
bool ownEntryProof(const QZnodeInfo& node, const PersonProof& proof, const std::string& what)
{
    if (proof.kind() == PersonProof::Kind::ownRecord && proof.speaksAs(node.myname()))
        return true;
    QZstuff::QZNlog(node.log(), 3, logSource,
                    "the own entry's " + what + " stays: " + proof.describe() + " is not the node's own word");
    return false;
}

// Empties the "s" marker of every record but the own one that names
// serverName: a server that stops being one no longer vouches for the people
// learned from it. The caller saves.
void forgetServer(PeopleTable& table, const std::string& ownName, const std::string& serverName)
{
    for (const std::string& name : table.currentNames()) {
        const QZdestinationRef record = text::equalsIgnoringCase(name, ownName) ? nullptr : table.recordUnder(name);
        if (record && text::equalsIgnoringCase(record->getData("s"), serverName))
            record->setData("s", "");
        yieldToOtherThreads();
    }
}

struct NameChangeRefusal {
    NameChange outcome;
    std::string why;
};

// Why a deletion or a rename that names names, dated time, on proof,
// changes nothing: a name fails the check for what peers announce (the
// names are keys of the list's files), or the list heard of a person it
// names after time; none when it goes ahead.
std::optional<NameChangeRefusal> whyNameChangeIsRefused(const KnownPeople& people,
                                                        std::initializer_list<const std::string*> names, double time,
                                                        const PersonProof& proof)
{
    for (const std::string* name : names)
        if (std::string why = nameCheck::whyPeerNameIsRefused(*name); !why.empty())
            return NameChangeRefusal{NameChange::refused, std::move(why)};
    for (const std::string* name : names)
        if (std::string why = whyOutdated(people, *name, time, proof); !why.empty())
            return NameChangeRefusal{NameChange::outdated, std::move(why)};
    return std::nullopt;
}

// what: the change, as "a deletion of ..." says it.
void logNameChangeRefused(logger* log, const NameChangeRefusal& refusal, const std::string& what)
{
    if (refusal.outcome == NameChange::refused)
        logRefused(log, refusal.why);
    else
        QZstuff::QZNlog(log, 5, logSource, "ignored " + what + ": " + refusal.why);
}

} // namespace

QZdestinationList::QZdestinationList(FolderItemRef destListFile, FolderItemRef deletedNameFile,
                                     FolderItemRef privateNotesFile, QZnodeInfo& owningNode,
                                     FolderItemRef moveRecordsFile)
    : node(owningNode)
    , table(keptToOwner(owningNode.log(), std::move(destListFile)), owningNode.log())
    , deletedNames(std::make_shared<CoreDeletedNames>(keptToOwner(owningNode.log(), std::move(deletedNameFile))))
    , privateNotes(std::make_shared<corePrivateNotes>(keptToOwner(owningNode.log(), std::move(privateNotesFile))))
    , moves(std::make_shared<MoveRecords>(keptToOwner(owningNode.log(), moveRecordsFile)))
    , bound(owningNode)
{
    const auto failedSave = [this](const std::string& error) { reportFailedSave(node.log(), error); };
    table.gatherSaves(failedSave);
    deletedNames->gatherSaves(failedSave);
    privateNotes->gatherSaves(failedSave);
    if (moveRecordsFile)
        moves->gatherSaves(failedSave);
}

QZdestinationConstRef QZdestinationList::record(const std::string& name) const
{
    return table.recordUnder(name);
}

std::vector<std::string> QZdestinationList::currentNames() const
{
    return table.currentNames();
}

bool QZdestinationList::isOwnName(const std::string& name) const
{
    return text::equalsIgnoringCase(name, node.myname());
}

void QZdestinationList::save()
{
    table.save();
}

void QZdestinationList::setDefault(bool touch)
{
    // The node's own entry is the node's word.
    QZdestinationRef record;
    const double now = touch ? Clock::current().now() : 0;
    if (makeRecord(node.myname(), record, QZstuff::QZNplatform, node.version(), "", now) == "prevDelete")
        return;
    const bool changed = !record->TCPIPdest->available || record->TCPIPdest->ipAddr != "127.0.0.1";
    record->TCPIPdest->ipAddr = "127.0.0.1";
    record->TCPIPdest->available = true;
    if (touch)
        record->touch(now);
    if (record->flags != "" || record->version != node.version()) {
        if (!record->flags.empty()) {
            forgetServer(table, node.myname(), node.myname());
            save();
        }
        record->flags.clear();
        record->version = node.version();
    }
    if (changed)
        clients.refresh(node.myname());
}

std::string QZdestinationList::makeIfNotDefined(const std::string& name, QZdestinationConstRef& dest,
                                                const std::string& platform, const std::string& version,
                                                const std::string& flags, double time, const PersonProof& proof)
{
    QZdestinationRef record;
    const std::string status = makeRecord(name, record, platform, version,
                                          takesListedServerFlag(proof) ? flags : withoutServerFlag(flags), time);
    if (record)
        dest = record;
    return status;
}

std::string QZdestinationList::makeRecord(const std::string& name, QZdestinationRef& dest, const std::string& platform,
                                          const std::string& version, const std::string& flags, double time)
{
    if (const std::string why = whyAnnouncedIsRefused(name, platform, version, flags); !why.empty()) {
        logRefused(node.log(), why);
        return "prevDelete";
    }
    if (deletedNames->defined(name)) {
        if (time < deletedNames->get(name).doubleValue())
            return "prevDelete";
        deletedNames->removeName(name);
    }
    if (QZdestinationRef known = table.recordUnder(name)) {
        dest = known;
        return "updated";
    }
    auto made = std::make_shared<QZdestination>(name, platform, version, flags, time, node.log());
    if (!isOwnName(name))
        made->displayColor = QZstuff::QZNuserColorPickRandom(name);
    table.set(name, made);
    moves->noteHeard(name, Clock::current().now());
    dest = made;
    return "new";
}

void QZdestinationList::addTCPIP(const std::string& name, const std::string& ip, bool available,
                                 const std::string& platform, const std::string& version, const std::string& flags,
                                 bool touch, const PersonProof& proof)
{
    if (const std::string why = nameCheck::whyFieldIsRefused("address", ip); !why.empty()) {
        logRefused(node.log(), why);
        return;
    }
    std::string announcedVersion = version;
    std::string announcedFlags = flags;
    if (!proof.showsAt(name, ip)) {
        // What speaks as the person without showing them at ip (a message
        // that a recording opens as well) finds them only where they are on
        // record, and has no say in what they announce.
        const QZdestinationRef known = table.recordUnder(name);
        if (!proof.speaksAs(name) || !known || !known->TCPIPdest || known->TCPIPdest->ipAddr != ip) {
            QZstuff::QZNlog(node.log(), 5, logSource,
                            "\"" + name + "\" is not recorded at " + ip + ": " + proof.describe()
                                + " shows nobody there");
            return;
        }
        announcedVersion = known->version;
        announcedFlags = known->flags;
    }
    if (!bound.mayRecordNewcomer(*this, name, ip, proof))
        return;
    const double now = touch ? Clock::current().now() : 0;
    QZdestinationRef record;
    const std::string status = makeRecord(name, record, platform, announcedVersion, announcedFlags, now);
    if (status == "prevDelete")
        return;
    // Whoever holds another network password stays off-line, also a
    // newcomer at an address where one was met before it had a name here.
    if (marks.metAt(ip) && !isOwnName(name))
        noteOtherPassword(name, ip);
    if (marks.usesOtherPassword(name))
        available = false;
    // A person on-line at a new address is on-line anew: what kept mail
    // from the old one says nothing of the new.
    const bool changed = record->TCPIPdest->available != available || (available && record->TCPIPdest->ipAddr != ip);
    record->TCPIPdest->ipAddr = ip;
    record->TCPIPdest->available = available;
    if (proof.kind() == PersonProof::Kind::userVouches) {
        record->setData(vouchedKey, ip);
        moves->noteHeard(name, Clock::current().now());
    }
    if (touch)
        record->touch(now);
    if (status == "new") {
        // No deletion record for those who leave: nobody deleted them, and
        // they may come back.
        const std::vector<std::string> leaving =
            bound.leaving(*this, static_cast<std::size_t>(table.len()), *privateNotes, name);
        for (const std::string& left : leaving) {
            table.deleteKey(left);
            marks.forget(left);
            moves->forget(left);
        }
        if (!leaving.empty())
            clients.refresh("");
        clients.refresh(name);
        return;
    }
    // A server that stops being one no longer vouches for the people
    // learned from it.
    if (!text::equalsIgnoringCase(record->flags, announcedFlags) && !QZstuff::QZNhasNodeFlag(announcedFlags, "s")) {
        forgetServer(table, node.myname(), name);
        save();
    }
    record->flags = announcedFlags;
    record->version = announcedVersion;
    if (changed)
        clients.notifyChanged(name, record->getStatus());
    if (touch && !record->getData("s").empty())
        record->setData("s", "");
}

void QZdestinationList::addTCPIP(const helloPacket& packet, const std::string& ip, bool available,
                                 const PersonProof& proof)
{
    addTCPIP(packet.name, ip, available, packet.platform, packet.version, packet.flags, true, proof);
}

void QZdestinationList::takeListedRecord(const std::string& name, const QZdestination& listed,
                                         const std::string& server, const PersonProof& proof)
{
    const QZdestinationRef record = table.recordUnder(name);
    if (!record)
        return;
    record->TCPIPdest->ipAddr.clear();
    record->lastTimeSeenByMe = 0;
    record->lastTimeSeenByAnyone = std::max(record->lastTimeSeenByAnyone, listed.lastTimeSeenByAnyone);
    if (!text::equalsIgnoringCase(name, server))
        record->setData("s", server);
    noteInUse(*this, server);
    record->TCPIPdest->available = listed.TCPIPdest->available;
    record->version = listed.version;
    record->platform = listed.platform;
    const std::string taken = takesListedServerFlag(proof) ? listed.flags : withoutServerFlag(listed.flags);
    if (record->flags == taken)
        return;
    record->flags = taken;
    if (!QZstuff::QZNhasNodeFlag(taken, "s")) {
        forgetServer(table, node.myname(), name);
        save();
    }
}

void QZdestinationList::setOwnAddress(const std::string& address, const PersonProof& proof)
{
    const QZdestinationRef own = table.recordUnder(node.myname());
    if (own && ownEntryProof(node, proof, "address"))
        own->TCPIPdest->ipAddr = address;
}

void QZdestinationList::setOwnFlags(const std::string& flags, const PersonProof& proof)
{
    const QZdestinationRef own = table.recordUnder(node.myname());
    if (!own || !ownEntryProof(node, proof, "flags"))
        return;
    own->flags = flags;
    save();
}

void QZdestinationList::setUnavailable(const std::string& name)
{
    const QZdestinationRef record = table.recordUnder(name);
    if (!record)
        return;
    const bool wasAvailable = record->isAvailable();
    record->TCPIPdest->available = false;
    save();
    if (wasAvailable)
        clients.notifyChanged(name, record->getStatus());
}

void QZdestinationList::setUnavailableThrough(const std::string& serverName)
{
    for (const std::string& name : table.currentNames()) {
        if (const QZdestinationRef record = table.recordUnder(name);
            record && text::equalsIgnoringCase(record->getData("s"), serverName))
            record->TCPIPdest->available = false;
        yieldToOtherThreads();
    }
}

void QZdestinationList::reset()
{
    for (const std::string& name : table.currentNames()) {
        if (const QZdestinationRef record = table.recordUnder(name))
            record->TCPIPdest->available = false;
        yieldToOtherThreads();
    }
    clients.refresh("");
}

NameChange QZdestinationList::deleteKey(const std::string& name, double time, bool refresh, const PersonProof& proof)
{
    if (const auto refusal = whyNameChangeIsRefused(*this, {&name}, time, proof)) {
        logNameChangeRefused(node.log(), *refusal, "a deletion of " + nameCheck::quoted(name));
        return refusal->outcome;
    }
    const bool known = table.defined(name);
    removePerson(name, time, refresh);
    QZstuff::QZNlog(node.log(), 6, logSource,
                    (known ? "deleted " : "nobody to delete under ") + nameCheck::quoted(name) + " on "
                        + proof.describe());
    return known ? NameChange::done : NameChange::notKnown;
}

void QZdestinationList::removePerson(const std::string& name, double time, bool refresh)
{
    // A deletion dated in the future would keep the person out until
    // then, whatever the person's node says meanwhile.
    const double now = Clock::current().now();
    if (!(time <= now))
        time = now;
    // Only a person the list knew leaves a deletion record: records for
    // names nobody knew would let peers grow the table without end.
    if (table.defined(name)) {
        table.deleteKey(name);
        marks.forget(name);
        if (refresh)
            clients.refresh("");
        deletedNames->addName(name, time);
    }
    privateNotes->deleteName(name);
    moves->forget(name);
}

NameChange QZdestinationList::changeName(const std::string& oldName, const std::string& newName, double time,
                                         const PersonProof& proof)
{
    const std::string what = "a rename of " + nameCheck::quoted(oldName) + " to " + nameCheck::quoted(newName);
    if (const auto refusal = whyNameChangeIsRefused(*this, {&oldName, &newName}, time, proof)) {
        logNameChangeRefused(node.log(), *refusal, what);
        return refusal->outcome;
    }
    const QZdestinationRef record = table.recordUnder(oldName);
    removePerson(oldName, time, false);
    // An empty "s" marks a person seen directly, never a server named "".
    if (!oldName.empty()) {
        for (const std::string& name : table.currentNames()) {
            const QZdestinationRef other = table.recordUnder(name);
            if (other && text::equalsIgnoringCase(other->getData("s"), oldName))
                other->setData("s", newName);
            yieldToOtherThreads();
        }
    }
    QZstuff::QZNlog(node.log(), 6, logSource,
                    (record ? "renamed: " : "nobody to rename in ") + what + " on " + proof.describe());
    if (!record)
        return NameChange::notKnown;
    record->name = newName;
    deletedNames->removeName(newName);
    moves->forget(newName);
    // The key is spelled as the record's name, also where an entry under
    // the new name, spelled otherwise, is replaced.
    table.deleteKey(newName);
    table.set(newName, record);
    clients.refresh("");
    return NameChange::done;
}

void QZdestinationList::changeDataNoRefreshSave(const std::string& name, const std::string& key,
                                                const std::string& value, const std::string& stamp)
{
    const QZdestinationRef record = table.recordUnder(name);
    if (!record)
        return;
    record->setData(key, value);
    if (!stamp.empty())
        record->setData("+d", stamp);
}

bool QZdestinationList::markOtherPasswordAt(const std::string& address)
{
    for (const std::string& name : namesAt(*this, address))
        if (!isOwnName(name))
            noteOtherPassword(name, address);
    return marks.noteAddress(address);
}

bool QZdestinationList::passwordMatchesAt(const std::string& name, const std::string& address, const PersonProof& proof)
{
    if (!proof.speaksAs(name))
        return false;
    marks.clearAddress(address);
    return marks.clear(name);
}

void QZdestinationList::noteOtherPassword(const std::string& name, const std::string& address)
{
    if (!table.defined(name) || !marks.mark(name))
        return;
    QZstuff::QZNlog(node.log(), 3, logSource,
                    "\"" + name + "\" at " + address
                        + " uses another network password: neither node can open the other's messages");
    setUnavailable(name);
}

void QZdestinationList::setMailWaitsFor(std::function<bool(const std::string& name)> waits)
{
    bound.setMailWaitsFor(std::move(waits));
}

void noteInUse(QZdestinationList& people, const std::string& name)
{
    if (people.isOwnName(name) || !people.record(name))
        return;
    people.changeDataNoRefreshSave(name, inUseKey, std::to_string(static_cast<std::int64_t>(Clock::current().now())),
                                   "");
    people.save();
}

} // namespace velloq
