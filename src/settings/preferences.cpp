/*
 * Opens one settings file, repairs it from the defaults and spreads each change to the clients of
 * its key. Opening runs in a fixed order: find the folder, test whether the file can be read, load
 * it, fill in defaults, and save only if something was added. Later changes go through set, which
 * stores and then notifies, or through set_, which only stores. The methods that change several
 * keys loop over one of these two and write the file once at the end.
 */
#include "settings/preferences.h"

#include "foundation/serializable.h"
#include "settings/settingslog.h"
#include "settings/settingsobjects.h"

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <filesystem>
#include <vector>

namespace velloq {
namespace {

// The clients of one key, in the order they registered.
struct ClientList : Object {
    std::vector<prefsClientRef> entries;
};

// Names the kind or type tag for log lines and leaves the value itself out.
std::string kindOf(const Variant& value)
{
    if (auto object = value.objectAs<Serializable>())
        return "object \"" + object->type() + "\"";
    return Variant::kindName(value.kind());
}

// Whether a stored value can stand where the default stands: the same kind,
// and for objects the same type tag.
bool sameKind(const Variant& stored, const Variant& byDefault)
{
    // Only the kind is compared, not the range: where the default is the Integer 50, a stored
    // Integer 9999 stays, while a stored Text "50" gives way to the default.
    if (stored.kind() != byDefault.kind())
        return false;
    if (!stored.isObject())
        return true;
    auto storedObject = stored.objectAs<Serializable>();
    auto defaultObject = byDefault.objectAs<Serializable>();
    // Two objects that are both not Serializable pass as alike; if just one of them is, they
    // differ.
    if (!storedObject || !defaultObject)
        return storedObject == defaultObject;
    return text::equalsIgnoringCase(storedObject->type(), defaultObject->type());
}

// A plain file that cannot be opened reads as empty; the caller must not
// take that for a new file and write over it. Only plain files are tried:
// opening a pipe would block.
bool unreadable(const FolderItem& file, std::string& reason)
{
    std::error_code error;
    // A missing file is not a regular file either, so it gives false here and is treated as new.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file.path(), error)))
        return false;
    try {
        BinaryStream::open(file.path(), BinaryStream::Mode::Read)->close();
        return false;
    } catch (const IOException& e) {
        reason = e.what();
        return true;
    }
}

} // namespace

preferences::preferences(FolderItemRef folder, const hashRef& defaults, const std::string& fileName,
                         const std::string& typeCode, const std::string& subfolderName)
    : fileHash(nullptr, typeCode)
{
    // Set before initialize, because the load in there reads stored objects back and needs a
    // factory for them.
    makeObject = std::make_shared<myFactory>();
    initialize(std::move(folder), defaults, fileName, typeCode, subfolderName);
}

void preferences::initialize(FolderItemRef folder, const hashRef& defaults, const std::string& fileName,
                             const std::string& typeCode, const std::string& subfolderName)
{
    // Must be set before setupPrefsFolder, which takes the subfolder's name from this member.
    prefsFolderName = subfolderName;
    const FolderItemRef dir = setupPrefsFolder(folder);
    if (!dir)
        throw NilObjectException("no folder for the settings file " + fileName);
    file = std::make_shared<FolderItem>(dir->child(fileName));
    fileType = typeCode;
    init();
    clients = std::make_shared<Dictionary>();

    // Asked before the save below, which would create the file and make a new one look old.
    const bool fileExisted = file->exists();
    std::string reason;
    const bool cannotRead = unreadable(*file, reason);
    if (cannotRead)
        settingsLog::problem("settings file not read (" + reason
                             + "); the file is left as it is and the defaults serve this run");
    load();
    if (!defaults)
        return;
    // Missing keys are logged only for a file that was there and could be read; a new file lacks
    // them all, and an unreadable one already has its own log line.
    const bool added = fillDefaults(*defaults, fileExisted && !cannotRead);
    // After a failed read the table holds little but defaults, and saving it would replace the
    // stored settings with them.
    if (added && !cannotRead)
        save();
}

// Walks the defaults, not the file, so stored keys without a default are left alone. For a default
// Integer 4 stored as Text "4", the kinds differ: the line is logged whatever reportMissing says,
// 4 is put in, and true makes initialize save.
bool preferences::fillDefaults(hash& defaults, bool reportMissing)
{
    bool added = false;
    const int count = defaults.len();
    for (int i = 0; i < count; ++i) {
        std::string key;
        Variant byDefault;
        defaults.nthPair(i, key, byDefault);
        if (!defined(key)) {
            if (reportMissing)
                settingsLog::problem("settings file " + file->absolutePath() + " holds no usable value for \"" + key
                                     + "\"; its default is used");
            set_(key, byDefault);
            added = true;
        } else if (const Variant stored = get(key); !sameKind(stored, byDefault)) {
            settingsLog::problem("settings file " + file->absolutePath() + " holds \"" + key + "\" as " + kindOf(stored)
                                 + " where its default is " + kindOf(byDefault) + "; its default is used");
            set_(key, byDefault);
            added = true;
        }
        yieldToOtherThreads();
    }
    return added;
}

// A nil folder comes back as nil, which initialize turns into an exception. The mode 0700 is given
// only to a folder made here.
FolderItemRef preferences::setupPrefsFolder(const FolderItemRef& folder)
{
    FolderItemRef result = folder;
    if (folder && !prefsFolderName.empty()) {
        result = std::make_shared<FolderItem>(folder->child(prefsFolderName));
        if (!result->exists())
            result->createAsFolder(0700);
    }
    return result;
}

void preferences::registerPrefClient(const prefsClientRef& client, const std::string& key)
{
    if (!client)
        throw NilObjectException("no settings client to register for \"" + key + "\"");
    // Every value put into clients here is a ClientList, which is why the other methods use the
    // result of objectAs without a test.
    if (!clients->hasKey(key))
        clients->setValue(key, std::make_shared<ClientList>());
    clients->value(key).objectAs<ClientList>()->entries.push_back(client);
}

void preferences::registerPrefClient(const prefsClientRef& client, settingTable table, settingListener listener)
{
    for (const settingRow& row : table)
        if (row.listener == listener)
            registerPrefClient(client, row.key);
}

void preferences::unregisterPrefClientAll(const prefsClientRef& client)
{
    // An emptied list stays under its key, so the positions of the outer loop do not shift through
    // removals.
    for (int i = 0; i < clients->count(); ++i) {
        const auto list = clients->valueAt(i).objectAs<ClientList>();
        // Runs backwards, so that an erase moves only entries already looked at. With A, B, A and
        // client A, position 2 goes, B at 1 stays, and 0 goes.
        for (auto j = static_cast<std::ptrdiff_t>(list->entries.size()) - 1; j >= 0; --j) {
            // Another thread may have shortened the list while this one yielded.
            if (j < static_cast<std::ptrdiff_t>(list->entries.size()) && list->entries[j] == client)
                list->entries.erase(list->entries.begin() + j);
            yieldToOtherThreads();
        }
        yieldToOtherThreads();
    }
}

void preferences::set(const std::string& key, const Variant& value)
{
    // The former value has to be read before the store overwrites it. Clients are told after the
    // store, so a get from prefChanged finds the new value. Nothing compares old and new: a client
    // that sets the same key every time it is told would never come to an end.
    const Variant old = get(key);
    fileHash::set(key, value);
    notifyClients(key, value, old);
}

void preferences::set_(const std::string& key, const Variant& value)
{
    // Names the base class method, because a plain set would run the override above and tell the
    // clients.
    fileHash::set(key, value);
}

void preferences::notifyClients(const std::string& key, const Variant& newValue, const Variant& oldValue)
{
    if (!clients->hasKey(key))
        return;
    // A copy, so that registrations and removals made by a client while
    // the pass yields change the next pass, never this one's positions.
    const std::vector<prefsClientRef> entries = clients->value(key).objectAs<ClientList>()->entries;
    // The copy also shares ownership, so a client removed during the pass is still told in it and
    // lives until the pass ends.
    for (const prefsClientRef& client : entries) {
        client->prefChanged(key, newValue, oldValue);
        yieldToOtherThreads();
    }
}

void preferences::notifyClients(const std::string& key)
{
    const Variant value = get(key);
    notifyClients(key, value, value);
}

// Each pair is stored and announced before the next. With changes for "a" and "b", a client told
// of "a" still reads the old value of "b".
void preferences::setPairs(hash& changes, bool tellClients)
{
    const int count = changes.len();
    for (int i = 0; i < count; ++i) {
        std::string key;
        Variant value;
        changes.nthPair(i, key, value);
        if (tellClients)
            set(key, value);
        else
            set_(key, value);
        yieldToOtherThreads();
    }
}

void preferences::applyChanges(hash& changes)
{
    // The clients hear of the changes before the write, so an exception from save does not take
    // their notice back.
    setPairs(changes, true);
    save();
}

bool preferences::trySave(std::string& why)
{
    try {
        save();
        return true;
    } catch (const IOException& e) {
        why = e.what();
        return false;
    }
}

// False speaks of the file alone: by then the values are in the table and the clients have been
// told.
bool preferences::tryApplyChanges(hash& changes, std::string& why)
{
    setPairs(changes, true);
    return trySave(why);
}

void preferences::applyChangesNoCallback(hash& changes)
{
    setPairs(changes, false);
    save();
}

void preferences::setSave(const std::string& key, const Variant& value)
{
    set(key, value);
    save();
}

void preferences::applyChangeToKey(const std::string& oldKey, const std::string& newKey)
{
    const Variant value = get(oldKey);
    if (value.isNil())
        return;
    // Deleting before setting lets a move survive when both names are the same key; the other way
    // round, the value just set would be deleted.
    deleteKey(oldKey);
    set(newKey, value);
    save();
}

} // namespace velloq
