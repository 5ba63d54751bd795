#pragma once
// The catalog of one attachment bundle: the pairs that describe its items
// (the keys of all items together, "count" included). It travels as one line
// of text, each pair as key "." value, the pairs joined by ":".
#include "foundation/serializable.h"
#include "platform/dictionary.h"
#include "platform/object.h"

#include <memory>
#include <string>

namespace velloq {

class attachmentsCatalog : public Object, public Serializable {
public:
    attachmentsCatalog();

    // The pairs as key "." value, joined by ":"; no line end.
    std::string serialize() override;
    // Replaces the pairs by those of such a text; false only when reading
    // failed unexpectedly, which is reported.
    bool unserialize(const std::string& text) override;
    std::string type() const override { return "attachmentsCatalog"; }

    DictionaryRef catalog;
};

using attachmentsCatalogRef = std::shared_ptr<attachmentsCatalog>;

} // namespace velloq
