#pragma once
// Property-list objects (libplist nodes, XML or binary) turned into the
// values the rest of the program works with: strings into texts, integers
// into 32-bit integers, reals into doubles, booleans, arrays into lists and
// dictionaries into dictionaries, recursively. Dates, data and anything else
// become nil.
#include "platform/dictionary.h"
#include "platform/variant.h"

#include <plist/plist.h>

namespace velloq::plistStuff {

// The value of one property-list object; nil for a null node. Yields after
// each element of an array.
Variant ConvertCFObjectToVariant(plist_t object);

// Sets every pair of the property-list dictionary into into (a key that is
// there already gets the new value); a null into becomes a new empty
// dictionary first. Yields after each pair.
void ParseCFDictionaryMBS(plist_t dictionary, DictionaryRef& into);

} // namespace velloq::plistStuff
