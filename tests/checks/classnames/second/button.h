#pragma once
// Defines "button" a second time: the check names both places.
namespace velloq {

class base {};

class button : public base {
public:
    struct Impl {
        int size;
    };
};

} // namespace velloq
