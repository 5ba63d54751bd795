/*
 * Keeps an in-memory table by handing its work to a dictionary held through a shared pointer.
 * Absent keys are ordinary: reading one gives nil, deleting one does nothing. Copying rebuilds a
 * table pair by pair through the table interface and yields to other threads after each pair.
 */
#include "foundation/hash.h"

#include "platform/exceptions.h"
#include "platform/threads.h"

namespace velloq {

void aHash::set(const std::string& key, const Variant& value)
{
    theHash->setValue(key, value);
}

Variant aHash::get(const std::string& key)
{
    try {
        if (theHash->hasKey(key))
            return theHash->value(key);
    } catch (const KeyNotFoundException&) {
        // Absent after all: the answer is nil, as for any absent key.
    }
    return {};
}

int aHash::len()
{
    return theHash->count();
}

std::string aHash::nthKey(int i)
{
    return theHash->key(i).textValue();
}

void aHash::deleteKey(const std::string& key)
{
    try {
        theHash->remove(key);
    } catch (const KeyNotFoundException&) {
        // Deleting an absent key is not an error.
    }
}

void aHash::clear()
{
    theHash->clear();
}

void aHash::init()
{
    // Puts a new dictionary in place, where clear empties the current one; the constructor calls
    // this so that theHash is set before any other use.
    theHash = std::make_shared<Dictionary>();
}

bool aHash::defined(const std::string& key)
{
    return theHash->hasKey(key);
}

void aHash::keysAsStringList(std::vector<std::string>& keys)
{
    const int n = len();
    for (int i = 0; i < n; ++i) {
        keys.push_back(nthKey(i));
        yieldToOtherThreads();
    }
}

Variant aHash::nthValue(int i)
{
    // Goes by key through get, so a derived table's override of get decides the value.
    return get(nthKey(i));
}

void aHash::nthPair(int i, std::string& key, Variant& value)
{
    key = theHash->key(i).textValue();
    value = theHash->valueAt(i);
}

hashRef aHash::clone()
{
    auto copy = std::make_shared<aHash>();
    hashStuff::copyHash(*this, *copy);
    return copy;
}

namespace hashStuff {

void copyHash(hash& from, hash& to)
{
    const int n = from.len();
    for (int i = 0; i < n; ++i) {
        const std::string key = from.nthKey(i);
        to.set(key, from.get(key));
        yieldToOtherThreads();
    }
}

} // namespace hashStuff

} // namespace velloq
