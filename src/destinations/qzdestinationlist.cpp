// The destination list's file, its entries and the changes made to them.
#include "destinations/qzdestinationlist.h"

#include "destinations/hellopacket.h"
#include "foundation/qzstuff.h"
#include "messages/namecheck.h"
#include "messages/qznodeinfo.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velloq {
namespace {

const char* const logSource = "QZdestinationList";

void logRefused(logger* log, const std::string& why)
{
    QZstuff::QZNlog(log, 3, logSource, "the destination list ignores news in which " + why);
}

// The data key of the address where the user put the person by hand; kept
// out of the public copies.
const char* const vouchedKey = "vouchedAt";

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
// never followed.
void keepToOwner(logger* log, const FolderItemRef& file)
{
    if (!file || !file->exists())
        return;
    const int fd = ::open(file->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        QZstuff::QZNlog(log, 3, logSource, "cannot open " + file->path().string() + ": " + std::strerror(errno));
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0077) != 0 && ::fchmod(fd, 0600) != 0)
        QZstuff::QZNlog(log, 3, logSource,
                        "cannot make " + file->path().string() + " private to its owner: " + std::strerror(errno));
    ::close(fd);
}

} // namespace

QZdestinationList::QZdestinationList(FolderItemRef destListFile, FolderItemRef deletedNameFile,
                                     FolderItemRef privateNotesFile, QZnodeInfo& owningNode,
                                     FolderItemRef moveRecordsFile)
    : selfLoadFileHash(std::move(destListFile), "destlist", deferLoad{})
    , node(owningNode)
{
    for (const FolderItemRef& f : {file, deletedNameFile, privateNotesFile, moveRecordsFile})
        keepToOwner(node.log(), f);
    deletedNames = std::make_shared<CoreDeletedNames>(std::move(deletedNameFile));
    privateNotes = std::make_shared<corePrivateNotes>(std::move(privateNotesFile));
    const bool movesOnDisk = moveRecordsFile != nullptr;
    moveRecords = std::make_shared<MoveRecords>(std::move(moveRecordsFile));
    makeObject = destinationMaker(node.log());
    privateKeys.push_back(vouchedKey);
    privateKeys.push_back(inUseKey);
    selfLoad();
    dropUnreadableEntries();
    const auto failedSave = [this](const std::string& error) { reportFailedSave(node.log(), error); };
    gatherSaves(failedSave);
    deletedNames->gatherSaves(failedSave);
    privateNotes->gatherSaves(failedSave);
    if (movesOnDisk)
        moveRecords->gatherSaves(failedSave);
}

QZdestinationList::~QZdestinationList()
{
    saveNow();
}

bool QZdestinationList::saveNow()
{
    bool saved = flushSaves();
    for (fileHash* table : {static_cast<fileHash*>(deletedNames.get()), static_cast<fileHash*>(privateNotes.get()),
                            static_cast<fileHash*>(moveRecords.get())})
        if (table)
            saved = table->flushSaves() && saved;
    return saved;
}

void QZdestinationList::dropUnreadableEntries()
{
    for (const std::string& name : currentNames()) {
        if (get(name).objectAs<QZdestination>())
            continue;
        fileHash::deleteKey(name);
        QZstuff::QZNlog(node.log(), 3, logSource,
                        "the entry \"" + name + "\" of " + file->path().string() + " is no person's record; dropped");
    }
}

QZdestinationRef QZdestinationList::recordUnder(const std::string& name)
{
    const Variant value = get(name);
    if (value.isNil())
        return nullptr;
    auto record = value.objectAs<QZdestination>();
    if (!record)
        throw IllegalCastException("the destination list holds no person's record under \"" + name + "\"");
    return record;
}

QZdestinationConstRef QZdestinationList::record(const std::string& name)
{
    return recordUnder(name);
}

std::vector<std::string> QZdestinationList::currentNames() const
{
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(theHash->count()));
    for (int i = 0; i < theHash->count(); ++i)
        names.push_back(theHash->key(i).textValue());
    return names;
}

bool QZdestinationList::isOwnName(const std::string& name) const
{
    return text::equalsIgnoringCase(name, node.myname());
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
        if (!record->flags.empty())
            clearListOfServer(node.myname());
        record->flags.clear();
        record->version = node.version();
    }
    if (changed)
        refreshStatusClients(node.myname());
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
    if (QZdestinationRef known = recordUnder(name)) {
        dest = known;
        return "updated";
    }
    auto made = std::make_shared<QZdestination>(name, platform, version, flags, time, node.log());
    if (!isOwnName(name))
        made->displayColor = QZstuff::QZNuserColorPickRandom(name);
    set(name, made);
    moveRecords->noteHeard(name, Clock::current().now());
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
        const QZdestinationRef known = recordUnder(name);
        if (!proof.speaksAs(name) || !known || !known->TCPIPdest || known->TCPIPdest->ipAddr != ip) {
            QZstuff::QZNlog(node.log(), 5, logSource,
                            "\"" + name + "\" is not recorded at " + ip + ": " + proof.describe()
                                + " shows nobody there");
            return;
        }
        announcedVersion = known->version;
        announcedFlags = known->flags;
    }
    if (!mayRecordNewcomer(name, ip, proof))
        return;
    const double now = touch ? Clock::current().now() : 0;
    QZdestinationRef record;
    const std::string status = makeRecord(name, record, platform, announcedVersion, announcedFlags, now);
    if (status == "prevDelete")
        return;
    // Whoever holds another network password stays off-line, also a
    // newcomer at an address where one was met before it had a name here.
    if (otherPasswordAddresses.contains(ip) && !isOwnName(name))
        noteOtherPassword(name, ip);
    if (usesOtherPassword(name))
        available = false;
    // A person on-line at a new address is on-line anew: what kept mail
    // from the old one says nothing of the new.
    const bool changed = record->TCPIPdest->available != available || (available && record->TCPIPdest->ipAddr != ip);
    record->TCPIPdest->ipAddr = ip;
    record->TCPIPdest->available = available;
    if (proof.kind() == PersonProof::Kind::userVouches) {
        record->setData(vouchedKey, ip);
        moveRecords->noteHeard(name, Clock::current().now());
    }
    if (touch)
        record->touch(now);
    if (status == "new") {
        boundUnvouchedPeople(name);
        refreshStatusClients(name);
        return;
    }
    // A server that stops being one no longer vouches for the people
    // learned from it.
    if (!text::equalsIgnoringCase(record->flags, announcedFlags) && !QZstuff::QZNhasNodeFlag(announcedFlags, "s"))
        clearListOfServer(name);
    record->flags = announcedFlags;
    record->version = announcedVersion;
    if (changed)
        notifyStatusClients(name);
    if (touch && !record->getData("s").empty())
        record->setData("s", "");
}

void QZdestinationList::addTCPIP(const helloPacket& packet, const std::string& ip, bool available,
                                 const PersonProof& proof)
{
    addTCPIP(packet.name, ip, available, packet.platform, packet.version, packet.flags, true, proof);
}

void QZdestinationList::takeListedFlags(const std::string& name, const std::string& flags, const PersonProof& proof)
{
    QZdestinationRef record = recordUnder(name);
    if (!record)
        return;
    const std::string taken = takesListedServerFlag(proof) ? flags : withoutServerFlag(flags);
    if (record->flags == taken)
        return;
    record->flags = taken;
    if (!QZstuff::QZNhasNodeFlag(taken, "s"))
        clearListOfServer(name);
}

void QZdestinationList::takeListedRecord(const std::string& name, const QZdestination& listed,
                                         const std::string& server, const PersonProof& proof)
{
    const QZdestinationRef record = recordUnder(name);
    if (!record)
        return;
    record->TCPIPdest->ipAddr.clear();
    record->lastTimeSeenByMe = 0;
    record->lastTimeSeenByAnyone = std::max(record->lastTimeSeenByAnyone, listed.lastTimeSeenByAnyone);
    if (!text::equalsIgnoringCase(name, server))
        record->setData("s", server);
    noteInUse(server);
    record->TCPIPdest->available = listed.TCPIPdest->available;
    record->version = listed.version;
    record->platform = listed.platform;
    takeListedFlags(name, listed.flags, proof);
}

bool QZdestinationList::ownEntryProof(const PersonProof& proof, const std::string& what)
{
    if (proof.kind() == PersonProof::Kind::ownRecord && proof.speaksAs(node.myname()))
        return true;
    QZstuff::QZNlog(node.log(), 3, logSource,
                    "the own entry's " + what + " stays: " + proof.describe() + " is not the node's own word");
    return false;
}

void QZdestinationList::setOwnAddress(const std::string& address, const PersonProof& proof)
{
    const QZdestinationRef own = recordUnder(node.myname());
    if (own && ownEntryProof(proof, "address"))
        own->TCPIPdest->ipAddr = address;
}

void QZdestinationList::setOwnFlags(const std::string& flags, const PersonProof& proof)
{
    const QZdestinationRef own = recordUnder(node.myname());
    if (!own || !ownEntryProof(proof, "flags"))
        return;
    own->flags = flags;
    save();
}

std::string QZdestinationList::vouchedAddress(const std::string& name)
{
    const QZdestinationRef record = recordUnder(name);
    if (!record || !record->TCPIPdest)
        return {};
    const std::string vouched = record->getData(vouchedKey);
    return vouched == record->TCPIPdest->ipAddr ? vouched : std::string();
}

void QZdestinationList::setUnavailable(const std::string& name)
{
    QZdestinationRef record = recordUnder(name);
    if (!record)
        return;
    const bool wasAvailable = record->isAvailable();
    record->TCPIPdest->available = false;
    save();
    if (wasAvailable)
        notifyStatusClients(name);
}

void QZdestinationList::setUnavailableThrough(const std::string& serverName)
{
    for (const std::string& name : currentNames()) {
        if (const QZdestinationRef record = recordUnder(name);
            record && text::equalsIgnoringCase(record->getData("s"), serverName))
            record->TCPIPdest->available = false;
        yieldToOtherThreads();
    }
}

void QZdestinationList::reset()
{
    for (const std::string& name : currentNames()) {
        if (QZdestinationRef record = recordUnder(name))
            record->TCPIPdest->available = false;
        yieldToOtherThreads();
    }
    refreshStatusClients("");
}

bool QZdestinationList::isAvailable(const std::string& name)
{
    QZdestinationRef record = recordUnder(name);
    return record && record->isAvailable();
}

void QZdestinationList::touch(const std::string& name)
{
    if (QZdestinationRef record = recordUnder(name))
        record->touch(Clock::current().now());
}

void QZdestinationList::deleteKey(const std::string& name, double time, bool refresh, const PersonProof& proof)
{
    if (const std::string why = whyOutdated(name, time, proof); !why.empty()) {
        QZstuff::QZNlog(node.log(), 5, logSource, "ignored a deletion of \"" + name + "\": " + why);
        return;
    }
    QZstuff::QZNlog(node.log(), 6, logSource, "deleting \"" + name + "\" on " + proof.describe());
    removePerson(name, time, refresh);
}

std::string QZdestinationList::whyOutdated(const std::string& name, double time, const PersonProof& proof)
{
    // The user's word outdates nothing; on a trusted LAN, where anybody may
    // delete anybody, a date proves nothing either.
    if (proof.kind() == PersonProof::Kind::userVouches || proof.kind() == PersonProof::Kind::trustedLan
        || !defined(name))
        return {};
    const double heard = moveRecords->heardDate(name);
    if (!(time < heard))
        return {};
    return "it is dated " + std::to_string(static_cast<long long>(time)) + ", before this node heard of \"" + name
           + "\" at " + std::to_string(static_cast<long long>(heard));
}

void QZdestinationList::removePerson(const std::string& name, double time, bool refresh)
{
    // The name goes into the deletion records' file as a key.
    if (const std::string why = nameCheck::whyPeerNameIsRefused(name); !why.empty()) {
        logRefused(node.log(), why);
        return;
    }
    // A deletion dated in the future would keep the person out until
    // then, whatever the person's node says meanwhile.
    const double now = Clock::current().now();
    if (!(time <= now))
        time = now;
    // Only a person the list knew leaves a deletion record: records for
    // names nobody knew would let peers grow the table without end.
    if (defined(name)) {
        fileHash::deleteKey(name);
        otherPassword.erase(text::fold(name));
        if (refresh)
            refreshStatusClients("");
        deletedNames->addName(name, time);
    }
    privateNotes->deleteName(name);
    moveRecords->forget(name);
}

void QZdestinationList::changeName(const std::string& oldName, const std::string& newName, double time,
                                   const PersonProof& proof)
{
    QZstuff::QZNlog(node.log(), 6, logSource,
                    "renaming \"" + oldName + "\" to \"" + newName + "\" on " + proof.describe());
    std::string why = nameCheck::whyPeerNameIsRefused(oldName);
    if (why.empty())
        why = nameCheck::whyPeerNameIsRefused(newName);
    if (!why.empty()) {
        logRefused(node.log(), why);
        return;
    }
    QZdestinationRef record = recordUnder(oldName);
    removePerson(oldName, time, false);
    // An empty "s" marks a person seen directly, never a server named "".
    if (!oldName.empty()) {
        for (const std::string& name : currentNames()) {
            QZdestinationRef other = recordUnder(name);
            if (other && text::equalsIgnoringCase(other->getData("s"), oldName))
                other->setData("s", newName);
            yieldToOtherThreads();
        }
    }
    if (!record)
        return;
    record->name = newName;
    deletedNames->removeName(newName);
    moveRecords->forget(newName);
    // The key is spelled as the record's name, also where an entry under
    // the new name, spelled otherwise, is replaced.
    fileHash::deleteKey(newName);
    set(newName, record);
    refreshStatusClients("");
}

void QZdestinationList::clearList()
{
    const double now = Clock::current().now();
    listRef names = getAllNamesAsList(node.myname());
    for (int i = 0; i < names->len(); ++i) {
        removePerson(names->get(i).textValue(), now, false);
        yieldToOtherThreads();
    }
    refreshStatusClients("");
}

void QZdestinationList::clearListOfServer(const std::string& serverName)
{
    listRef names = getAllNamesAsList(node.myname());
    for (int i = 0; i < names->len(); ++i) {
        QZdestinationRef record = recordUnder(names->get(i).textValue());
        if (record && text::equalsIgnoringCase(record->getData("s"), serverName))
            record->setData("s", "");
        yieldToOtherThreads();
    }
    save();
}

void QZdestinationList::changeData(const std::string& name, const std::string& key, const std::string& value,
                                   const std::string& stamp)
{
    if (!defined(name))
        return;
    changeDataNoRefreshSave(name, key, value, stamp);
    refreshStatusClients("");
    save();
}

void QZdestinationList::changeDataNoRefreshSave(const std::string& name, const std::string& key,
                                                const std::string& value, const std::string& stamp)
{
    QZdestinationRef record = recordUnder(name);
    if (!record)
        return;
    record->setData(key, value);
    if (!stamp.empty())
        record->setData("+d", stamp);
}

void QZdestinationList::changePrivateData(const std::string& name, const std::string& key, const std::string& value)
{
    QZdestinationRef record = recordUnder(name);
    if (!record)
        return;
    record->setData(key, value);
    save();
}

void QZdestinationList::addPrivateKey(const std::string& key)
{
    privateKeys.push_back(key);
}

listRef QZdestinationList::getAllNamesAsList(const std::string& except)
{
    auto result = std::make_shared<list>();
    for (const std::string& name : currentNames()) {
        if (except.empty() || !text::equalsIgnoringCase(name, except))
            result->append(name);
        yieldToOtherThreads();
    }
    return result;
}

bool QZdestinationList::markOtherPassword(const std::string& name, bool other)
{
    if (other && !defined(name))
        return false;
    const std::string key = text::fold(name);
    const bool changed = other ? otherPassword.insert(key).second : otherPassword.erase(key) > 0;
    if (changed)
        refreshStatusClients("");
    return changed;
}

bool QZdestinationList::usesOtherPassword(const std::string& name) const
{
    return otherPassword.contains(text::fold(name));
}

bool QZdestinationList::markOtherPasswordAt(const std::string& address)
{
    for (const std::string& name : namesAt(address))
        if (!isOwnName(name))
            noteOtherPassword(name, address);
    return otherPasswordAddresses.size() < maxOtherPasswordAddresses && otherPasswordAddresses.insert(address).second;
}

bool QZdestinationList::passwordMatchesAt(const std::string& name, const std::string& address, const PersonProof& proof)
{
    if (!proof.speaksAs(name))
        return false;
    otherPasswordAddresses.erase(address);
    return markOtherPassword(name, false);
}

void QZdestinationList::noteOtherPassword(const std::string& name, const std::string& address)
{
    if (!markOtherPassword(name, true))
        return;
    QZstuff::QZNlog(node.log(), 3, logSource,
                    "\"" + name + "\" at " + address
                        + " uses another network password: neither node can open the other's messages");
    setUnavailable(name);
}

std::vector<std::string> QZdestinationList::namesAt(const std::string& address)
{
    std::vector<std::string> names;
    for (const std::string& name : currentNames())
        if (const QZdestinationRef record = recordUnder(name);
            record && record->TCPIPdest && record->TCPIPdest->ipAddr == address)
            names.push_back(name);
    return names;
}

} // namespace velloq
