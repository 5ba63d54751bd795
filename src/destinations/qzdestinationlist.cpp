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

#include <cerrno>
#include <cstring>

namespace velloq {
namespace {

const char* const logSource = "QZdestinationList";

void logRefused(logger* log, const std::string& why)
{
    QZstuff::QZNlog(log, 3, logSource, "the destination list ignores news in which " + why);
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
    addTCPIP(node.myname(), "127.0.0.1", true, QZstuff::QZNplatform, node.version(), "", touch);
}

std::string QZdestinationList::makeIfNotDefined(const std::string& name, QZdestinationRef& dest,
                                                const std::string& platform, const std::string& version,
                                                const std::string& flags, double time)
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
    dest = made;
    return "new";
}

void QZdestinationList::addTCPIP(const std::string& name, const std::string& ip, bool available,
                                 const std::string& platform, const std::string& version, const std::string& flags,
                                 bool touch)
{
    if (const std::string why = nameCheck::whyFieldIsRefused("address", ip); !why.empty()) {
        logRefused(node.log(), why);
        return;
    }
    const double now = touch ? Clock::current().now() : 0;
    QZdestinationRef record;
    const std::string status = makeIfNotDefined(name, record, platform, version, flags, now);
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
    if (touch)
        record->touch(now);
    if (status == "new") {
        boundUnvouchedPeople(name);
        refreshStatusClients(name);
        return;
    }
    // A server that stops being one no longer vouches for the people
    // learned from it.
    if (!text::equalsIgnoringCase(record->flags, flags) && !QZstuff::QZNhasNodeFlag(flags, "s"))
        clearListOfServer(name);
    record->flags = flags;
    record->version = version;
    if (changed)
        notifyStatusClients(name);
    if (touch && !record->getData("s").empty())
        record->setData("s", "");
}

void QZdestinationList::addTCPIP(const helloPacket& packet, const std::string& ip, bool available)
{
    addTCPIP(packet.name, ip, available, packet.platform, packet.version, packet.flags, true);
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

void QZdestinationList::deleteKey(const std::string& name, double time, bool refresh)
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

void QZdestinationList::changeName(const std::string& oldName, const std::string& newName, double time)
{
    std::string why = nameCheck::whyPeerNameIsRefused(oldName);
    if (why.empty())
        why = nameCheck::whyPeerNameIsRefused(newName);
    if (!why.empty()) {
        logRefused(node.log(), why);
        return;
    }
    QZdestinationRef record = recordUnder(oldName);
    deleteKey(oldName, time, false);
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
        deleteKey(names->get(i).textValue(), now, false);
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

bool QZdestinationList::passwordMatchesAt(const std::string& name, const std::string& address)
{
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
