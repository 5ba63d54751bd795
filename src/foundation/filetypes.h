#pragma once
// The file types the program creates and accepts. A file made under one of
// these types gets its Mac type and creator, kept in extended attributes, so
// that a Mac that receives it knows which program opens it. The types are
// constants the compiler writes.
#include "platform/folderitem.h"

#include <string>
#include <string_view>

namespace velloq {

class FileType {
public:
    std::string_view name;
    std::string_view macType;
    std::string_view macCreator;
    // With the leading dot; empty for most types.
    std::string_view extension;

    // Gives the file this type's Mac type and creator (clearing them for a
    // type without); false when the file system keeps no extended attributes.
    bool applyTo(const FolderItem& file) const
    {
        return file.setMacTypeAndCreator(std::string(macType), std::string(macCreator));
    }
};

namespace FileTypes {

// Every settings file, and the tables of deleted names and private notes.
inline constexpr FileType pPrefs{"prefs", "TEXT", "R*ch", ""};
// Any file at all: what the main window accepts as a drop.
inline constexpr FileType pSpecialAny{"special/any", "????", "????", ""};
// The destination list file.
inline constexpr FileType pDestlist{"destlist", "TEXT", "R*ch", ""};
inline constexpr FileType pMailastext{"mailastext", "TEXT", "ttxt", ""};
inline constexpr FileType pSound{"sound", "", "", ".wav"};
inline constexpr FileType pSpecialFolder{"special/folder", "", "", ""};

// The type with that name (ignoring case), or nullptr.
const FileType* named(std::string_view name);

} // namespace FileTypes
} // namespace velloq
