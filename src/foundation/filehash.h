#pragma once
// Tables kept whole in one file as hash text in UTF-8. The owner loads the
// file, changes the table in memory and asks for a save; set, delete and
// clear never touch the file.
//
// A save yields while it builds the text, so other threads may change the
// table meanwhile. The table keeps still during a save: changes are queued
// and applied after the write, in the order made, and save requests merge
// into one further pass of the running save. Each pass replaces the file as
// one step (a temporary file renamed over it), so the file always holds one
// complete table.
//
// Errors rise to the caller: a failed write leaves the old file as it was
// and rises from save as an IOException, after the queued changes are
// applied and the table is idle again, so it can be saved once more.
//
// A table whose saves outside input asks for (a peer's news) gathers them
// instead: see gatherSaves.
#include "foundation/hash.h"
#include "foundation/serializable.h"
#include "platform/folderitem.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace velloq {

class fileHash : public aHash {
public:
    // typeCode names the project file type that a file made by save gets.
    fileHash(FolderItemRef tableFile, std::string typeCode);
    explicit fileHash(FolderItemRef tableFile);
    // A gathered save still due is written now; a failure goes to the
    // system log, not to the failure reporter.
    ~fileHash() override;

    // While saving, these queue the change; otherwise they change the table.
    void set(const std::string& key, const Variant& value) override;
    void deleteKey(const std::string& key) override;
    void clear() override;

    // Reads the file's pairs into the table through set; pairs the file lacks
    // stay. A missing or unreadable file leaves the table as it was.
    virtual void load();
    // Writes the whole table to the file (see above).
    virtual void save();
    // Applies the queued changes with the in-memory operations, yielding after each.
    virtual void doQueue();

    // From now on save only asks for a write: the first request starts a
    // timer of delayMs, and one write at its end takes in every change made
    // meanwhile, so a burst of changes costs one write. A write that fails
    // (a full disk, a folder that refuses writes) goes to reportFailure with
    // the error's text, never to the caller, and is tried again retryMs
    // later; the table in memory stays as it is. A save still due is written
    // when the table goes.
    void gatherSaves(std::function<void(const std::string&)> reportFailure, int delayMs = 2000, int retryMs = 30000);
    // Writes a gathered save that is due now, reporting a failure as above;
    // true when no change is left unwritten.
    bool flushSaves();

    // Makes the objects of the values loaded; without one the values are plain.
    serializableFactoryRef makeObject;

protected:
    std::string fileType;
    FolderItemRef file;
    // "set,<key>", "delete,<key>" or "clear", oldest first; the values of the
    // "set," entries wait in commandQueueSetValues in the same order.
    std::deque<std::string> commandQueue;
    bool amSaving = false;
    bool needSave = false;
    std::deque<Variant> commandQueueSetValues;

    // The file; NilObjectException when there is none.
    FolderItem& theFile(const char* action);

private:
    struct Gathering;

    // The write itself, whatever asked for it.
    void writeTable();
    void writeFile(const FolderItem& f, const std::string& bytes);
    void applyQueue(bool yielding);

    std::unique_ptr<Gathering> gathering;
};

// Loads its file at construction, or, when there is none yet, takes the
// defaults and writes the file at once.
class selfLoadFileHash : public fileHash {
public:
    // NilObjectException for a nil file.
    selfLoadFileHash(FolderItemRef tableFile, std::string typeCode);

    // The default pairs of a new file; none here.
    virtual void setDefault();

protected:
    // For a subclass with its own setDefault, load or save: a constructor
    // cannot reach a subclass's overrides, so such a subclass constructs
    // with this and calls selfLoad at the end of its own constructor.
    struct deferLoad {};
    selfLoadFileHash(FolderItemRef tableFile, std::string typeCode, deferLoad);
    void selfLoad();
};

} // namespace velloq
