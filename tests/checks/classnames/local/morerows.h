#pragma once
// Another file's own "row", and another owner's "Impl".
namespace velloq {
namespace {

struct row {
    int number;
};

} // namespace

class holder {
    struct Impl;
};

struct holder::Impl {
    int size;
};

} // namespace velloq
