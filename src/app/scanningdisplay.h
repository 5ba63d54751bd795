#pragma once
// A window that shows whether a network scan runs; the application tells it
// when a scan starts and ends.

namespace velloq {

class scanningDisplay {
public:
    virtual ~scanningDisplay() = default;
    virtual void scanning(bool running) = 0;
};

} // namespace velloq
