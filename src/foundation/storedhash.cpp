/*
 * Puts a table in memory, the inherited aHash, before the one behind store. Reads try memory first
 * and keep what the store supplies; writes and deletions reach both. Counts and key lists come
 * from the store, because memory may hold just some of the keys.
 */
#include "foundation/storedhash.h"

#include "platform/exceptions.h"

namespace velloq {

storedHash::storedHash(fHashRef table, std::string rootName)
    : root(std::move(rootName))
{
    setStore(std::move(table));
}

storedHash::storedHash(fHashRef table)
    : storedHash(std::move(table), "_")
{
}

fHash& storedHash::theStore()
{
    if (!store)
        throw NilObjectException("cached table without a store");
    return *store;
}

void storedHash::setStore(fHashRef newStore)
{
    store = std::move(newStore);
    // Values cached from the former store would otherwise hide the new one's.
    aHash::clear();
}

void storedHash::set(const std::string& key, const Variant& value)
{
    aHash::set(key, value);
    theStore().set(key, value);
}

bool storedHash::trySet(const std::string& key, const Variant& value, std::string& why)
{
    // The store decides first, so a refused value never enters the cache.
    if (!theStore().trySet(key, value, why))
        return false;
    aHash::set(key, value);
    return true;
}

Variant storedHash::get(const std::string& key)
{
    if (aHash::defined(key))
        return aHash::get(key);
    Variant value = theStore().get(key);
    // Nil is not cached, so the next get asks the store again.
    if (!value.isNil())
        aHash::set(key, value);
    return value;
}

bool storedHash::defined(const std::string& key)
{
    return aHash::defined(key) || theStore().defined(key);
}

void storedHash::deleteKey(const std::string& key)
{
    aHash::deleteKey(key);
    theStore().deleteKey(key);
}

void storedHash::deleteCache(const std::string& key)
{
    // The stored value stays, and the next get fetches it afresh.
    aHash::deleteKey(key);
}

void storedHash::clearCache()
{
    aHash::clear();
}

void storedHash::clear()
{
    aHash::clear();
    if (store)
        store->clear();
}

int storedHash::len()
{
    return theStore().len();
}

std::string storedHash::nthKey(int i)
{
    // Equal counts are taken to mean that every key is cached; with 5 stored and 3 cached, the
    // store answers.
    if (theStore().len() == aHash::len())
        return aHash::nthKey(i);
    return theStore().nthKey(i);
}

void storedHash::nthPair(int i, std::string& key, Variant& value)
{
    key = nthKey(i);
    value = get(key);
}

void storedHash::keysAsStringList(std::vector<std::string>& keys)
{
    theStore().keysAsStringList(keys);
}

} // namespace velloq
