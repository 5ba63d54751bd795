#pragma once
// String-keyed tables. `hash` is the one interface that every table shares
// (in memory, in one file, in a folder, the message record), so code that
// reads, copies or serializes a table works on any of them. `aHash` is the
// in-memory table over the case-insensitive dictionary.
#include "platform/dictionary.h"
#include "platform/object.h"
#include "platform/variant.h"

#include <memory>
#include <string>
#include <vector>

namespace velloq {

class hash : public Object {
public:
    // The value under the key; nil when the key is absent.
    virtual Variant get(const std::string& key) = 0;
    // Stores the value, adding the key or replacing its value; nil is a value like any other.
    virtual void set(const std::string& key, const Variant& value) = 0;
    virtual int len() = 0;
    // The key at position 0 to len - 1; OutOfBoundsException outside.
    virtual std::string nthKey(int i) = 0;
    // Removes the key; an absent key is ignored. (`delete` in the table's
    // vocabulary; the word is taken in C++.)
    virtual void deleteKey(const std::string& key) = 0;
    virtual void clear() = 0;
    // True when the key is present, also when its value is nil.
    virtual bool defined(const std::string& key) = 0;
    // Appends the keys at positions 0 to len - 1 to keys, which is not emptied first.
    virtual void keysAsStringList(std::vector<std::string>& keys) = 0;
    virtual Variant nthValue(int i) = 0;
    virtual void nthPair(int i, std::string& key, Variant& value) = 0;
};

using hashRef = std::shared_ptr<hash>;

class aHash : public hash {
public:
    aHash() { init(); }

    void set(const std::string& key, const Variant& value) override;
    Variant get(const std::string& key) override;
    int len() override;
    std::string nthKey(int i) override;
    void deleteKey(const std::string& key) override;
    void clear() override;
    // Replaces the pairs with a new empty dictionary.
    virtual void init();
    bool defined(const std::string& key) override;
    void keysAsStringList(std::vector<std::string>& keys) override;
    Variant nthValue(int i) override;
    // Reads the key and the value straight from the dictionary, past any override of get.
    void nthPair(int i, std::string& key, Variant& value) override;
    // A new plain in-memory table with the same pairs, whatever this table's class.
    virtual hashRef clone();

protected:
    DictionaryRef theHash;
};

namespace hashStuff {
// Sets every pair of from into to through both tables' own operations,
// yielding after each pair. Keys only to holds stay; common keys take from's value.
void copyHash(hash& from, hash& to);
} // namespace hashStuff

} // namespace velloq
