#pragma once
// Classes of one file alone (a source file's, in a header here so that no
// test program builds it): an anonymous namespace's, an owner's nested
// class defined outside it, a specialisation.

namespace velloq {
namespace {

struct row {
    int number;
};

} // namespace

struct button::Impl;

} // namespace velloq

template <> struct std::hash<velloq::row>;
