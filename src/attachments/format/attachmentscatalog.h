#pragma once
// The catalog of one attachment bundle: the pairs that describe its items
// (the keys of all items together, "count" included). It travels as one line
// of text, each pair as key "." value, the pairs joined by ":".
#include "foundation/serializable.h"
#include "platform/dictionary.h"
#include "platform/object.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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

    // The most entries of a catalog that a peer sends: about 9,000 items.
    // Each entry in memory costs ten times and more its few bytes of text, so
    // a catalog of millions of short entries would cost a node hundreds of MiB.
    static constexpr std::size_t maxEntriesFromPeer = 100'000;
    // Whether a catalog text holds more entries than that; counted without
    // splitting the text.
    static bool holdsTooManyEntries(std::string_view text);

    DictionaryRef catalog;
};

using attachmentsCatalogRef = std::shared_ptr<attachmentsCatalog>;

} // namespace velloq
