#pragma once
// A property-list file written by another program (the system's firewall
// settings), read whole at construction: its top dictionary's keys and
// values, converted as plistStuff converts them. XML and binary property
// lists are both read.
#include "platform/dictionary.h"
#include "platform/folderitem.h"
#include "platform/object.h"
#include "platform/variant.h"

#include <cstdint>
#include <string>

namespace velloq {

class plistFile : public Object {
public:
    // Reads the file at once (Load).
    explicit plistFile(FolderItem file);

    // Adds the pairs of the file's top dictionary. A missing file, or one whose
    // top object is not a dictionary, adds nothing; a file that cannot be read
    // or holds no property list raises NilObjectException naming the file.
    void Load();
    // The value under the key, ignoring case; KeyNotFoundException when the
    // top dictionary has no such key.
    Variant value(const std::string& key) const;
    std::int32_t count() const;
    // The key at position 0 to count - 1; OutOfBoundsException outside.
    std::string key(std::int32_t position) const;

protected:
    FolderItem myFile;
    DictionaryRef myD;
};

} // namespace velloq
