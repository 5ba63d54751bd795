#pragma once
// One settings file: a file-backed table that knows where its file lives,
// fills in built-in defaults for the keys the file does not hold, and tells
// its registered clients, key by key, of every set.
//
// Setting a value never writes the file: save does, and so do applyChanges,
// applyChangesNoCallback, setSave and applyChangeToKey at their end. A save
// replaces the file as one step, so a failed write leaves it as it was.
// Every set tells the key's clients, changed or not; set_ tells nobody.
//
// Every operation reports its run-time errors to the exception reporter
// under its own location text, as the rest of the system does.
#include "foundation/filehash.h"
#include "foundation/hash.h"
#include "platform/dictionary.h"
#include "platform/folderitem.h"
#include "platform/variant.h"
#include "settings/settingtable.h"

#include <memory>
#include <string>

namespace velloq {

class prefsClient {
public:
    virtual ~prefsClient() = default;
    virtual void prefChanged(const std::string& key, const Variant& newValue, const Variant& oldValue) = 0;
};

using prefsClientRef = std::shared_ptr<prefsClient>;

class preferences : public fileHash {
public:
    // Opens the file fileName in folder (in its subfolder subfolderName when
    // that is not empty), loads it and fills in the defaults (see initialize).
    preferences(FolderItemRef folder, const hashRef& defaults, const std::string& fileName, const std::string& typeCode,
                const std::string& subfolderName);

    // Stores the value, then tells the key's clients (key, value, former value).
    void set(const std::string& key, const Variant& value) override;

    // Opens and loads the file, drops every client registration, and fills in
    // the defaults: a default whose key the file lacks, or whose stored value
    // is of another kind (another type tag for objects), takes its place,
    // with a log line when the file existed. The file is written only when a
    // default was put in, so a complete file is never rewritten. A file that
    // exists but cannot be read is never overwritten here: its defaults serve
    // this run and a log line says so.
    void initialize(FolderItemRef folder, const hashRef& defaults, const std::string& fileName,
                    const std::string& typeCode, const std::string& subfolderName);
    // The folder that holds the file: folder's subfolder named as given to
    // initialize, made (owner only) when missing, or folder itself when the name is empty.
    FolderItemRef setupPrefsFolder(const FolderItemRef& folder);

    // Appends client to the key's clients (keys ignore case); a client
    // registered twice is told twice. The client stays alive while registered.
    void registerPrefClient(const prefsClientRef& client, const std::string& key);
    // Registers client for every key of table that names listener as the
    // one who acts on its changes, in the table's order.
    void registerPrefClient(const prefsClientRef& client, settingTable table, settingListener listener);
    // Removes every registration of client, under every key.
    void unregisterPrefClientAll(const prefsClientRef& client);

    // Stores the value and tells nobody.
    void set_(const std::string& key, const Variant& value);
    // Tells the key's clients its current value as both new and old value.
    void notifyClients(const std::string& key);

    // set for every pair of changes, in order, then save.
    void applyChanges(hash& changes);
    // For changes that outside input asks for: a write that fails (a full
    // disk) is no fault of the program, so it is not reported but answered
    // false with its reason in why (other errors are reported, and the
    // answer is false). The file keeps what it held; the table keeps the
    // changes, which the next save that finds room writes.
    bool trySave(std::string& why);
    // set for every pair of changes, in order, then trySave.
    bool tryApplyChanges(hash& changes, std::string& why);
    // set_ for every pair of changes, then save.
    void applyChangesNoCallback(hash& changes);
    void setSave(const std::string& key, const Variant& value);
    // Moves the value of oldKey to newKey (whose clients are told), then
    // saves; nothing happens when oldKey holds no value.
    void applyChangeToKey(const std::string& oldKey, const std::string& newKey);

protected:
    // Tells the key's clients in the order they registered, yielding after
    // each; clients registered during the pass are told from the next one on.
    void notifyClients(const std::string& key, const Variant& newValue, const Variant& oldValue);

    DictionaryRef clients;
    std::string prefsFolderName;

private:
    // Sets every pair of changes, telling the clients or not.
    void setPairs(hash& changes, bool tellClients);
    // Puts in the defaults that the table lacks or holds as another kind;
    // true when one was put in. Missing keys are logged when reportMissing.
    bool fillDefaults(hash& defaults, bool reportMissing);
};

} // namespace velloq
