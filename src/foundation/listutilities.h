#pragma once
// Operations on lists of texts. Every element is read as text (the value's
// text form) and texts compare ignoring case. Each operation yields to the
// other cooperative threads after every element it visits and reads the
// lengths once at its start, so no other thread may shorten the lists while it
// runs. A missing list raises NilObjectException, except for joinList.
#include "foundation/list.h"

#include <string>

namespace velloq::listUtilities {

// The elements' texts with the separator between each two; empty text for an
// empty or missing list.
std::string joinList(const listRef& items, const std::string& separator);
// The pieces of text between the separators, found ignoring case. An empty
// last piece is dropped; empty pieces elsewhere stay.
listRef splitList(const std::string& text, const std::string& separator);
// The position of the first element equal to text ignoring case; -1 when there is none.
int findInStringList(const std::string& text, const listRef& items);
bool inStringList(const std::string& text, const listRef& items);
// Keeps the first occurrence of each text, in order and spelled as there; every element becomes a text.
void stringListRemoveDuplicates(const listRef& items);
// True when both lists have the same length and every text of first is in
// second. Repeats are not counted, so the test is not symmetric.
bool listsSimilar(const listRef& first, const listRef& second);

} // namespace velloq::listUtilities
