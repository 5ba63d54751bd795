/*
 * Keeps values by position from 0; a position out of range throws before anything changes. push
 * and pop work at the front, append and shift at the back. Taking from an empty list gives nil
 * rather than an error.
 */
#include "foundation/list.h"

#include "platform/exceptions.h"
#include "platform/threads.h"

#include <string>

namespace velloq {

void list::checkPosition(int i, int last) const
{
    if (i < 0 || i > last)
        throw OutOfBoundsException("list position " + std::to_string(i) + " outside 0 to " + std::to_string(last));
}

int list::len() const
{
    return static_cast<int>(a.size());
}

void list::append(const Variant& value)
{
    a.push_back(value);
}

void list::insert(int i, const Variant& value)
{
    // One past the last is allowed here: three items accept 0 to 3.
    checkPosition(i, len());
    a.insert(a.begin() + i, value);
}

void list::remove(int i)
{
    checkPosition(i, ubound());
    a.erase(a.begin() + i);
}

Variant list::get(int i) const
{
    checkPosition(i, ubound());
    return a[static_cast<std::size_t>(i)];
}

void list::set(int i, const Variant& value)
{
    checkPosition(i, ubound());
    a[static_cast<std::size_t>(i)] = value;
}

void list::clear()
{
    a.clear();
}

void list::setSize(int n)
{
    if (n < -1)
        throw OutOfBoundsException("list size cannot have the last index " + std::to_string(n));
    // n is the last index, not the count: 4 leaves five items and -1 none.
    a.resize(static_cast<std::size_t>(n + 1));
}

void list::push(const Variant& value)
{
    insert(0, value);
}

Variant list::pop()
{
    if (a.empty())
        return {};
    Variant front = std::move(a.front());
    a.pop_front();
    return front;
}

int list::ubound() const
{
    return len() - 1;
}

void list::appendList(const list& other)
{
    // The end is fixed first, so a list appended to itself doubles once instead of growing without
    // end.
    const int last = other.ubound();
    for (int i = 0; i <= last; ++i) {
        append(other.get(i));
        yieldToOtherThreads();
    }
}

Variant list::shift()
{
    if (a.empty())
        return {};
    Variant back = std::move(a.back());
    a.pop_back();
    return back;
}

} // namespace velloq
