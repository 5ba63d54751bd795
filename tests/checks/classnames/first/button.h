#pragma once
// Defines "button" and names another "menu" without defining it.
namespace velloq {

class menu;

class button {
public:
    struct Impl {
        int size;
    };
};

} // namespace velloq
