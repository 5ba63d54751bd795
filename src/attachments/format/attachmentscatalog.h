#pragma once
// The catalog of one attachment bundle: the pairs that describe its items
// (the keys of all items together, "count" included). It travels as one line
// of text, each pair as key "." value, the pairs joined by ":".
//
// Items are numbered from 0 in the attacher's order; every per-item key is a
// prefix followed by that number in decimal ("name3", "offset3"). Names are
// Base64 of their bytes, dates whole seconds since 1904 (UTC), sizes,
// offsets and lengths 64-bit decimal.
#include "foundation/serializable.h"
#include "platform/dictionary.h"
#include "platform/folderitem.h"
#include "platform/object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloq {

class attachmentsCatalog : public Object, public Serializable {
public:
    attachmentsCatalog();

    // Fills a new catalog from the attacher's items: folderIDs holds, for
    // each item, the index of the attached folder that holds it or -1. An
    // item that no longer exists gets no entries and sets missingFile.
    // Yields after each item. (Defined with the attacher: it draws icons.)
    void buildFromDictionary(const std::vector<FolderItem>& items, const std::vector<std::int32_t>& folderIDs);

    // The pairs as key "." value, joined by ":"; no line end.
    std::string serialize() override;
    // Replaces the pairs by those of such a text; false only when reading
    // failed unexpectedly, which is reported.
    bool unserialize(const std::string& text) override;
    std::string type() const override { return "attachmentsCatalog"; }

    // The bytes of the item's name as the sender wrote them (Base64 decoded),
    // not converted; empty when there is no name or it is not Base64.
    std::string getFileName(const std::string& item);
    // Gives the existing target the item's Finder bundle flag and its
    // modification date; a creation date cannot be set on this system and is
    // left. Throws IOException when the item's "created" or "modified" entry
    // is missing or no date.
    void setFileAttributes(const FolderItem& target, const std::string& item);

    // The entry's text; empty when absent.
    std::string entry(const std::string& key) const;
    bool hasEntry(const std::string& key) const;
    // The entry as a whole decimal number; none when absent or not one.
    std::optional<std::int64_t> number(const std::string& key) const;

    DictionaryRef catalog;
    bool missingFile = false;
};

using attachmentsCatalogRef = std::shared_ptr<attachmentsCatalog>;

} // namespace velloq
