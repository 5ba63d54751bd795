#pragma once
// The window that tells of an internal error, as the application reaches it.
#include <string>

namespace velloq {

// It shows "Internal Error: " and the name, and returns when the user chose
// Continue (the program runs on) or Quit (it has asked the application to
// quit).
class internalErrorWindow {
public:
    virtual ~internalErrorWindow() = default;
    virtual void init(const std::string& name) = 0;
};

} // namespace velloq
