#pragma once
// An in-memory cache in front of a folder-backed table: a key once read is
// answered from memory, and writes go to memory and at once to the folder.
// The cache is the inherited in-memory table; every cached key is a key of
// the store, holding the value the store held when it was cached or the one
// last set here. Changes made to the folder by other means are not seen
// until the key leaves the cache (deleteCache, clearCache).
//
// Every operation catches the framework's run-time exceptions, hands them to
// the exception reporter with its location text and answers its empty result.
#include "foundation/fhash.h"
#include "foundation/hash.h"

#include <string>
#include <vector>

namespace velloq {

class storedHash : public aHash {
public:
    // rootName is kept for the table's owner; no operation uses it.
    storedHash(fHashRef table, std::string rootName);
    explicit storedHash(fHashRef table);

    // Makes store the table behind the cache and empties the cache.
    virtual void setStore(fHashRef store);
    // Stores the value in the cache, then in the store.
    void set(const std::string& key, const Variant& value) override;
    // Stores the value in the store, then, once it is there, in the cache;
    // false with the reason in why when the store could not write it (see
    // fHash::trySet), the cache left as it was.
    virtual bool trySet(const std::string& key, const Variant& value, std::string& why);
    // The cached value, or the store's, which is cached when it is not nil.
    Variant get(const std::string& key) override;
    bool defined(const std::string& key) override;
    // Drops the key from the cache and deletes it from the store.
    void deleteKey(const std::string& key) override;
    // Drops the key from the cache only.
    virtual void deleteCache(const std::string& key);
    // Empties the cache only.
    virtual void clearCache();
    // Empties the cache and the store.
    void clear() override;
    // The store's number of keys.
    int len() override;
    // Answered from the cache once it holds as many keys as the store, from the store before.
    std::string nthKey(int i) override;
    void nthPair(int i, std::string& key, Variant& value) override;
    // The store's keys, from one listing of its folder: a walk by position
    // would list the folder again for every key.
    void keysAsStringList(std::vector<std::string>& keys) override;

protected:
    fHash& theStore();

    fHashRef store;
    std::string root;
};

using storedHashRef = std::shared_ptr<storedHash>;

} // namespace velloq
