#pragma once
// A table that lives in a folder: one file per key, holding the value's
// typed-value line in UTF-8. Every write goes to its file at once and nothing
// is kept in memory, so the folder is the table and outlives the object.
//
// Keys compare ignoring case, as in every other table: a key finds the file
// of an equal key in any case, and setting a key in another case rewrites
// that file under its first spelling. Keys become file names through
// keyFileNames, so no key reaches outside the folder; hidden entries are not
// keys. Positions follow the file names' sorted order. A key too long to be
// a file name is stored under a shortened name, and its file holds, after
// the value's typed-value line, the key's own.
//
// Every operation catches the framework's run-time exceptions, hands them to
// the exception reporter with its location text and answers its empty result.
#include "foundation/hash.h"
#include "foundation/serializable.h"
#include "platform/folderitem.h"

#include <optional>
#include <string>
#include <vector>

namespace velloq {

class fHash : public hash {
public:
    // Keeps the folder and the Mac creator and type given to each file the
    // table creates, then makes the folder when it is missing. maker, when
    // given, makes the objects of the values read (makeObject).
    fHash(FolderItemRef folder, std::string creatorCode, std::string typeCode, serializableFactoryRef maker = nullptr);

    // Makes the folder when it is missing; its parent must exist.
    virtual void init();
    Variant nthValue(int i) override;
    void nthPair(int i, std::string& key, Variant& value) override;
    // The key at position i; the empty text when there is none.
    std::string nthKey(int i) override;
    int len() override;
    void keysAsStringList(std::vector<std::string>& keys) override;
    // The value read from the key's file; nil when there is none or it does not decode.
    Variant get(const std::string& key) override;
    // Replaces the key's file as one step (a temporary file renamed over it).
    // A failure rises to the caller; the key's old file, if any, stays as it was.
    void set(const std::string& key, const Variant& value) override;
    // set for a write that may fail for want of room: a file that cannot be
    // written is no fault of the program, so it answers false with the
    // reason in why instead of raising; any other failure rises.
    virtual bool trySet(const std::string& key, const Variant& value, std::string& why);
    void deleteKey(const std::string& key) override;
    bool defined(const std::string& key) override;
    // Deletes every key's file (a subfolder with its content), keeping the folder.
    void clear() override;
    // A listing for diagnostics: per item a CR, its key and either "=" and
    // the file's content or, for a subfolder, its own listing indented by four spaces.
    virtual std::string dumpDir(const FolderItem& folder);
    virtual std::string dump();

protected:
    FolderItem& folder();
    // The names of the folder's key files, sorted.
    std::vector<std::string> listKeyFiles(const FolderItem& folder) const;
    // The name of the file that holds the key, matched ignoring case; none when it has no file.
    std::optional<std::string> fileNameOf(const std::string& key);
    // The key that the file of the folder holds.
    static std::string keyOfFile(const FolderItem& folder, const std::string& name);

    FolderItemRef root;
    std::string creator;
    std::string fileType;
    // Makes the objects of the values read; empty: the values are plain.
    serializableFactoryRef makeObject;
};

using fHashRef = std::shared_ptr<fHash>;

} // namespace velloq
