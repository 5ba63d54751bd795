/*
 * Keeps the pairs in a vector in first-set order and, beside it, a hash index from a key's text
 * form to its position there. Lookups by key go through indexKey() and the index; access by
 * position goes straight to the vector. Each change must update both, so that an index entry holds
 * the position of its own pair.
 */
#include "platform/dictionary.h"

#include "platform/exceptions.h"
#include "platform/text.h"

#include <cstdio>

namespace velloq {

// The leading character marks the kind, so the text "5" and a key of another kind reading "5" stay
// apart. Objects go by address, so by identity rather than content.
std::string Dictionary::indexKey(const Variant& key)
{
    switch (key.kind()) {
    case Variant::Kind::Text: return "s" + text::fold(key.textValue());
    case Variant::Kind::Object: {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "o%p", static_cast<const void*>(key.objectValue().get()));
        return buffer;
    }
    default: return std::string(1, static_cast<char>('0' + static_cast<int>(key.kind()))) + key.textValue();
    }
}

bool Dictionary::hasKey(const Variant& key) const
{
    return index_.contains(indexKey(key));
}

const Variant& Dictionary::value(const Variant& key) const
{
    auto found = index_.find(indexKey(key));
    if (found == index_.end())
        throw KeyNotFoundException("key not found: \"" + key.textValue() + "\"");
    return pairs_[found->second].second;
}

Variant Dictionary::lookup(const Variant& key, const Variant& fallback) const
{
    auto found = index_.find(indexKey(key));
    return found == index_.end() ? fallback : pairs_[found->second].second;
}

void Dictionary::setValue(const Variant& key, Variant value)
{
    // An existing entry is left alone: setting "ABC" after "abc" replaces the value but keeps the
    // position and the first spelling.
    auto [found, added] = index_.try_emplace(indexKey(key), pairs_.size());
    if (added)
        pairs_.emplace_back(key, std::move(value));
    else
        pairs_[found->second].second = std::move(value);
}

void Dictionary::remove(const Variant& key)
{
    auto found = index_.find(indexKey(key));
    if (found == index_.end())
        throw KeyNotFoundException("key not found: \"" + key.textValue() + "\"");
    std::size_t position = found->second;
    index_.erase(found);
    pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(position));
    // Later pairs have moved up by one: after position 1 of 0, 1, 2 goes, the entry holding 2 must
    // hold 1.
    for (auto& entry : index_)
        if (entry.second > position)
            --entry.second;
}

void Dictionary::clear()
{
    pairs_.clear();
    index_.clear();
}

void Dictionary::checkPosition(int position) const
{
    if (position < 0 || position >= count())
        throw OutOfBoundsException("dictionary position " + std::to_string(position) + " outside 0 to "
                                   + std::to_string(count() - 1));
}

const Variant& Dictionary::key(int position) const
{
    checkPosition(position);
    return pairs_[static_cast<std::size_t>(position)].first;
}

const Variant& Dictionary::valueAt(int position) const
{
    checkPosition(position);
    return pairs_[static_cast<std::size_t>(position)].second;
}

} // namespace velloq
