#include "foundation/listutilities.h"

#include "platform/dictionary.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <unordered_set>

namespace velloq::listUtilities {
namespace {

const list& present(const listRef& items, const char* operation)
{
    if (!items)
        throw NilObjectException(std::string("listUtilities.") + operation + " was given no list");
    return *items;
}

} // namespace

std::string joinList(const listRef& items, const std::string& separator)
{
    std::string joined;
    if (!items)
        return joined;
    const int last = items->ubound();
    for (int i = 0; i <= last; ++i) {
        joined += items->get(i).textValue();
        if (i < last)
            joined += separator;
        yieldToOtherThreads();
    }
    return joined;
}

listRef splitList(const std::string& text, const std::string& separator)
{
    auto pieces = std::make_shared<list>();
    // An empty separator would be found at every position without ever
    // moving on; the whole text is then one piece.
    const std::size_t separatorCharacters = text::characterLength(separator);
    std::size_t start = 0;
    if (separatorCharacters > 0) {
        for (std::size_t found; (found = text::findIgnoringCase(text, separator, start)) != std::string::npos;) {
            pieces->append(text.substr(start, found - start));
            // The match spans as many characters as the separator, whatever their bytes.
            start = found + text::byteOffsetOfCharacter(std::string_view(text).substr(found), separatorCharacters);
            yieldToOtherThreads();
        }
    }
    if (start < text.size())
        pieces->append(text.substr(start));
    return pieces;
}

int findInStringList(const std::string& text, const listRef& items)
{
    const list& elements = present(items, "findInStringList");
    const int last = elements.ubound();
    for (int i = 0; i <= last; ++i) {
        if (text::equalsIgnoringCase(elements.get(i).textValue(), text))
            return i;
        yieldToOtherThreads();
    }
    return -1;
}

bool inStringList(const std::string& text, const listRef& items)
{
    return findInStringList(text, items) >= 0;
}

void stringListRemoveDuplicates(const listRef& items)
{
    present(items, "stringListRemoveDuplicates");
    // Only the keys matter: they ignore case, keep the order in which they
    // were first set and the spelling they were first set with.
    Dictionary seen;
    const int last = items->ubound();
    for (int i = 0; i <= last; ++i) {
        const std::string element = items->get(i).textValue();
        if (!seen.hasKey(element))
            seen.setValue(element, Variant());
        yieldToOtherThreads();
    }
    items->setSize(seen.count() - 1);
    for (int i = 0; i < seen.count(); ++i) {
        items->set(i, seen.key(i));
        yieldToOtherThreads();
    }
}

bool listsSimilar(const listRef& first, const listRef& second)
{
    const list& a = present(first, "listsSimilar");
    const list& b = present(second, "listsSimilar");
    if (a.len() != b.len())
        return false;
    // The texts of second once, case-folded, so that each lookup is constant time.
    std::unordered_set<std::string> inSecond;
    const int last = b.ubound();
    for (int i = 0; i <= last; ++i) {
        inSecond.insert(text::fold(b.get(i).textValue()));
        yieldToOtherThreads();
    }
    for (int i = 0; i <= last; ++i) {
        if (!inSecond.contains(text::fold(a.get(i).textValue())))
            return false;
        yieldToOtherThreads();
    }
    return true;
}

} // namespace velloq::listUtilities
