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
#include "foundation/hash.h"
#include "platform/folderitem.h"

#include <deque>
#include <string>

namespace velloq {

class fileHash : public aHash {
public:
    // fileType names the project file type that a file made by save gets.
    fileHash(FolderItemRef file, std::string fileType);
    explicit fileHash(FolderItemRef file);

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
    void writeFile(const FolderItem& f, const std::string& bytes);
    void applyQueue(bool yielding);
};

// Loads its file at construction, or, when there is none yet, takes the
// defaults and writes the file at once.
class selfLoadFileHash : public fileHash {
public:
    // NilObjectException for a nil file.
    selfLoadFileHash(FolderItemRef file, std::string fileType);

    // The default pairs of a new file; none here.
    virtual void setDefault();

protected:
    // For a subclass with its own setDefault, load or save: a constructor
    // cannot reach a subclass's overrides, so such a subclass constructs
    // with this and calls selfLoad at the end of its own constructor.
    struct deferLoad {};
    selfLoadFileHash(FolderItemRef file, std::string fileType, deferLoad);
    void selfLoad();
};

} // namespace velloq
