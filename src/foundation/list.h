#pragma once
// The general ordered collection: a growable array of values with operations
// at both ends, so that one class serves as a stack, a queue and an indexed
// array. Positions are 0-based; a position outside the list raises
// OutOfBoundsException.
#include "platform/object.h"
#include "platform/variant.h"

#include <deque>
#include <memory>

namespace velloq {

class list : public Object {
public:
    int len() const;
    void append(const Variant& value);
    // Inserts before position i; i = len appends.
    void insert(int i, const Variant& value);
    // Removes the element at i; the later elements move forward.
    void remove(int i);
    Variant get(int i) const;
    void set(int i, const Variant& value);
    void clear();
    // Makes n the last index: elements beyond it are dropped, new ones are nil; -1 empties the list.
    void setSize(int n);
    // Inserts at the front.
    void push(const Variant& value);
    // Removes and returns the front element; nil, with the list unchanged, when it is empty.
    Variant pop();
    // The last index: len - 1, -1 when empty.
    int ubound() const;
    // Appends the elements of other that it held when the call began, so a
    // list appended to itself doubles. Yields after each element.
    void appendList(const list& other);
    // Removes and returns the element at the END; nil, with the list unchanged, when it is empty.
    Variant shift();

private:
    void checkPosition(int i, int last) const;

    // A deque, so that both ends take and give elements in constant time.
    std::deque<Variant> a;
};

using listRef = std::shared_ptr<list>;

} // namespace velloq
