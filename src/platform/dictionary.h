#pragma once
// The dictionary under every in-memory table: variant keys and values, text
// keys compared ignoring case, keys enumerated by position in the order they
// were first set (stable while the dictionary is not changed).
#include "platform/object.h"
#include "platform/variant.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velloq {

class Dictionary : public Object {
public:
    bool hasKey(const Variant& key) const;
    // The value of a present key; KeyNotFoundException naming the key otherwise.
    const Variant& value(const Variant& key) const;
    // The value of the key, or fallback when it is absent.
    Variant lookup(const Variant& key, const Variant& fallback = {}) const;
    void setValue(const Variant& key, Variant value);
    // Removes a present key; KeyNotFoundException naming the key otherwise.
    void remove(const Variant& key);
    void clear();
    int count() const { return static_cast<int>(pairs_.size()); }
    // The key and the value at position 0 to count - 1; OutOfBoundsException outside.
    const Variant& key(int position) const;
    const Variant& valueAt(int position) const;

private:
    static std::string indexKey(const Variant& key);
    void checkPosition(int position) const;

    std::vector<std::pair<Variant, Variant>> pairs_;
    std::unordered_map<std::string, std::size_t> index_;
};

using DictionaryRef = std::shared_ptr<Dictionary>;

} // namespace velloq
