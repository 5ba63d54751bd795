/*
 * Converts a tree of libplist nodes into the program's own values by walking it depth first.
 * ConvertCFObjectToVariant chooses by node type and goes through ParseCFDictionaryMBS or
 * arrayVariant for containers, which call it back for their members. The nodes stay owned by the
 * caller, and since the walk yields to other threads, the tree must stay alive and unchanged until
 * it returns.
 */
#include "foundation/pliststuff.h"

#include "foundation/list.h"
#include "platform/threads.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

namespace velloq::plistStuff {
namespace {

Variant integerVariant(plist_t object)
{
    std::uint64_t raw = 0;
    plist_get_uint_val(object, &raw);
    // The library keeps every integer in 64 bits, negative ones as their two's
    // complement. One that does not fit 32 bits keeps its value as a double
    // rather than wrapping round to a wrong number.
    const auto value = static_cast<std::int64_t>(raw);
    // For example, 3000000000 is above 2147483647 and becomes the double 3000000000.0, while -5
    // stays an integer.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return static_cast<double>(value);
    return static_cast<std::int32_t>(value);
}

Variant stringVariant(plist_t object)
{
    std::uint64_t length = 0;
    const char* bytes = plist_get_string_ptr(object, &length);
    // The length is passed on, so the text does not end at an embedded zero byte. The bytes belong
    // to the node and are not freed here.
    return bytes ? std::string(bytes, length) : std::string();
}

Variant arrayVariant(plist_t object)
{
    auto elements = std::make_shared<list>();
    const std::uint32_t count = plist_array_get_size(object);
    for (std::uint32_t i = 0; i < count; ++i) {
        elements->append(ConvertCFObjectToVariant(plist_array_get_item(object, i)));
        yieldToOtherThreads();
    }
    return elements;
}

} // namespace

Variant ConvertCFObjectToVariant(plist_t object)
{
    if (!object)
        return {};
    switch (plist_get_node_type(object)) {
    case PLIST_STRING: return stringVariant(object);
    case PLIST_UINT: return integerVariant(object);
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(object, &value);
        return value;
    }
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(object, &value);
        return value != 0;
    }
    case PLIST_DICT: {
        // Left null so that ParseCFDictionaryMBS creates a fresh dictionary; an empty nested
        // dictionary thus becomes an empty Dictionary, not nil.
        DictionaryRef nested;
        ParseCFDictionaryMBS(object, nested);
        return nested;
    }
    case PLIST_ARRAY: return arrayVariant(object);
    default: return {};
    }
}

void ParseCFDictionaryMBS(plist_t dictionary, DictionaryRef& into)
{
    if (!into)
        into = std::make_shared<Dictionary>();
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dictionary, &iterator);
    if (!iterator)
        return;
    // The iterator is allocated by libplist for the caller, who releases it with free.
    std::unique_ptr<void, decltype(&std::free)> ownedIterator(iterator, &std::free);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, iterator, &key, &value);
        // A null value marks the end of the dictionary.
        if (!value) {
            std::free(key);
            break;
        }
        // The key is a copy that the caller must free, whereas value still belongs to the
        // dictionary node and must not be freed.
        std::unique_ptr<char, decltype(&std::free)> ownedKey(key, &std::free);
        into->setValue(std::string(key ? key : ""), ConvertCFObjectToVariant(value));
        yieldToOtherThreads();
    }
}

} // namespace velloq::plistStuff
