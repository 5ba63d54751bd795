#pragma once
// The file types the program creates and accepts. A file made under one of
// these types gets its Mac type and creator, kept in extended attributes, so
// that a Mac that receives it knows which program opens it. The types are
// constants, there from the start of the process to its end.
#include "platform/folderitem.h"

#include <string>
#include <string_view>
#include <vector>

namespace velloq {

class FileType {
public:
    std::string name;
    std::string macType;
    std::string macCreator;
    // With the leading dot; none for most types.
    std::vector<std::string> extensions;

    // Gives the file this type's Mac type and creator (clearing them for a
    // type without); false when the file system keeps no extended attributes.
    bool applyTo(const FolderItem& file) const { return file.setMacTypeAndCreator(macType, macCreator); }
};

namespace FileTypes {

// Every settings file, and the tables of deleted names and private notes.
extern const FileType pPrefs;
// Any file at all: what the main window accepts as a drop.
extern const FileType pSpecialAny;
// The destination list file.
extern const FileType pDestlist;
extern const FileType pMailastext;
extern const FileType pSound;
extern const FileType pSpecialFolder;

// The type with that name (ignoring case), or nullptr.
const FileType* named(std::string_view name);

} // namespace FileTypes
} // namespace velloq
