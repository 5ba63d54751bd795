#pragma once
// A file or folder on disk, named by its path. Items are values: they are
// answered whether or not the file exists. Finder type and creator live in
// the extended attributes user.mac.type and user.mac.creator.
#include "platform/object.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velloq {

class FolderItem : public Object {
public:
    FolderItem() = default;
    explicit FolderItem(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }
    std::string absolutePath() const;
    std::string name() const;
    FolderItem child(const std::string& name) const;
    FolderItem parent() const;

    bool exists() const;
    // True for a folder; a symbolic link is never taken for the folder it names.
    bool isFolder() const;
    bool isSymbolicLink() const;
    // Bytes in the file; 0 for a folder or a missing item.
    std::uint64_t length() const;
    // Entries of a folder, sorted by name; 1-based as the callers count them.
    int count() const;
    FolderItem item(int index) const;

    // Makes the folder (and missing parents) with the given mode; an existing
    // folder, or a link to one, is fine. Throws IOException naming the path.
    void createAsFolder(unsigned mode = 0700) const;
    // Deletes the file, link or empty folder; a missing item is fine.
    // Throws IOException naming the path.
    void remove() const;

    // Mac file type and creator, four characters each; empty when unset or
    // when the file system keeps no extended attributes.
    std::string macType() const;
    std::string macCreator() const;
    bool setMacTypeAndCreator(const std::string& type, const std::string& creator) const;

    bool operator==(const FolderItem& other) const { return path_ == other.path_; }

private:
    std::filesystem::path path_;
};

using FolderItemRef = std::shared_ptr<FolderItem>;

} // namespace velloq
