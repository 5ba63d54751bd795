#include "foundation/storedhash.h"

#include "foundation/betastuff.h"
#include "platform/exceptions.h"

namespace velloq {

storedHash::storedHash(fHashRef store, std::string root) : root(std::move(root))
{
    setStore(std::move(store));
}

storedHash::storedHash(fHashRef store) : storedHash(std::move(store), "_") {}

fHash& storedHash::theStore()
{
    if (!store)
        throw NilObjectException("cached table without a store");
    return *store;
}

void storedHash::setStore(fHashRef newStore)
{
    try {
        store = std::move(newStore);
        aHash::clear();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "storedHash.setStore");
    }
}

void storedHash::set(const std::string& key, const Variant& value)
{
    try {
        aHash::set(key, value);
        theStore().set(key, value);
    } catch (const RuntimeException& e) {
        std::string location = "storedHash.set:" + key;
        if (value.isNil())
            location += ":v:";
        if (!store)
            location += ":s:";
        betaStuff::betaException(e, location);
    }
}

bool storedHash::trySet(const std::string& key, const Variant& value, std::string& why)
{
    try {
        if (!theStore().trySet(key, value, why))
            return false;
        aHash::set(key, value);
        return true;
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "storedHash.trySet:" + key);
        why = e.what();
        return false;
    }
}

Variant storedHash::get(const std::string& key)
{
    try {
        if (aHash::defined(key))
            return aHash::get(key);
        Variant value = theStore().get(key);
        if (!value.isNil())
            aHash::set(key, value);
        return value;
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "storedHash.get");
    }
    return {};
}

bool storedHash::defined(const std::string& key)
{
    try {
        return aHash::defined(key) || theStore().defined(key);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "storedHash.defined");
    }
    return false;
}

void storedHash::deleteKey(const std::string& key)
{
    try {
        aHash::deleteKey(key);
        theStore().deleteKey(key);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "storedHash.delete");
    }
}

void storedHash::deleteCache(const std::string& key)
{
    try {
        aHash::deleteKey(key);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "storedHash.deleteCashe");
    }
}

void storedHash::clearCache()
{
    try {
        aHash::clear();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "storedHash.clearClearCache");
    }
}

void storedHash::clear()
{
    try {
        aHash::clear();
        if (store)
            store->clear();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "storedHash.clear");
    }
}

int storedHash::len()
{
    try {
        return theStore().len();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "storedHash.len");
    }
    return 0;
}

std::string storedHash::nthKey(int i)
{
    try {
        if (theStore().len() == aHash::len())
            return aHash::nthKey(i);
        return theStore().nthKey(i);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "storedHash.nthKey");
    }
    return {};
}

void storedHash::nthPair(int i, std::string& key, Variant& value)
{
    try {
        key = nthKey(i);
        value = get(key);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "storedHash.nthPair");
    }
}

void storedHash::keysAsStringList(std::vector<std::string>& keys)
{
    try {
        theStore().keysAsStringList(keys);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "storedHash.keysAsStringList");
    }
}

} // namespace velloq
