#pragma once
// A file or folder on disk, named by its path. Items are values: they are
// answered whether or not the file exists. Finder type and creator live in
// the extended attributes user.mac.type and user.mac.creator.
//
// The path is kept as its plain text: a dropped folder of a hundred thousand
// files is that many items, and a std::filesystem::path would hold each of
// its components besides as a path of its own, several times the text.
#include "platform/object.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velloq {

class FolderItem : public Object {
public:
    FolderItem() = default;
    explicit FolderItem(std::string path)
        : path_(std::move(path))
    {
    }
    explicit FolderItem(const char* path)
        : path_(path)
    {
    }
    explicit FolderItem(const std::filesystem::path& path)
        : path_(path.native())
    {
    }

    std::filesystem::path path() const { return path_; }
    // The path as text, without making a std::filesystem::path of it.
    const std::string& pathText() const { return path_; }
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

    // Paths compare as paths: "a//b" is "a/b".
    bool operator==(const FolderItem& other) const { return path() == other.path(); }
    // What the item holds in memory, itself included.
    std::size_t heldBytes() const;

private:
    std::string path_;
};

using FolderItemRef = std::shared_ptr<FolderItem>;

} // namespace velloq
