#pragma once
// A part that a person's record owns through a shared pointer (its transport
// state, its data pairs), read as const wherever the record is: the people
// list hands its records out as const, and a plain shared pointer would let
// a reader write the address or the data through them all the same.
#include <cstddef>
#include <memory>
#include <utility>

namespace velloq {

template <class T> class RecordPart {
public:
    RecordPart() = default;
    RecordPart(std::nullptr_t) {}
    // Implicit, so that a part is set as a shared pointer is.
    RecordPart(std::shared_ptr<T> part)
        : part_(std::move(part))
    {
    }

    T* operator->() { return part_.get(); }
    const T* operator->() const { return part_.get(); }
    T& operator*() { return *part_; }
    const T& operator*() const { return *part_; }
    explicit operator bool() const { return part_ != nullptr; }

    // The pointer itself, for code that takes one: writable only from a
    // writable record.
    const std::shared_ptr<T>& shared() { return part_; }
    std::shared_ptr<const T> shared() const { return part_; }

private:
    std::shared_ptr<T> part_;
};

} // namespace velloq
