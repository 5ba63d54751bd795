#pragma once
// Small text helpers shared by the stored and wire formats: splitting texts
// into dictionaries and joining them back, number texts, finding web and mail
// addresses in a text. The splitting and joining loops yield to other
// cooperative threads once per piece.
#include "platform/dictionary.h"

#include <cstdint>
#include <string>

namespace velloq::stringUtilities {

// A new dictionary whose keys are the pieces of text between separators, each
// with the value true. The separator is found ignoring case; the last piece is
// always a key, also when it is empty.
DictionaryRef splitToDictionaryKeys(const std::string& text, const std::string& separator);

// key, pairSeparator, value for every entry in the dictionary's order, with
// itemSeparator between entries. NilObjectException for a nil dictionary.
std::string joinDictionary(const DictionaryRef& dictionary, const std::string& pairSeparator,
                           const std::string& itemSeparator);

// The reverse of joinDictionary, byte-wise: items without the pair separator
// are skipped, and a later item with an equal key replaces the earlier value.
DictionaryRef splitToDictionary(const std::string& text, const std::string& pairSeparator,
                                const std::string& itemSeparator);

// Splits text at the first occurrence of separator (byte-wise): key before it,
// value after it. False, with key and value untouched, when there is none.
bool splitPair(const std::string& text, std::string& key, std::string& value, const std::string& separator);

// Decimal digits with a minus sign for negatives; "0" for zero.
std::string integerToString(std::int32_t n);
// The nearest whole number (halves away from zero) in plain decimal digits,
// never with an exponent; "0" for zero.
std::string doubleToString(double x);

// Finds the first web or mail address in text at or after character position
// start. On success start becomes the address's character position and length
// its length in characters; otherwise both are left as they were.
bool findURL(const std::string& text, std::int32_t& start, std::int32_t& length);

// A copy of text with storage of its own.
std::string stringClone(const std::string& text);
// Makes text UTF-8 for writing. Texts are UTF-8 throughout, so the bytes are
// left as they are.
void stringToUTF8(std::string& text);

} // namespace velloq::stringUtilities
