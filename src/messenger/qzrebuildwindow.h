#pragma once
// The window shown while the message store is rebuilt: a turning wheel, so
// the user sees that the start-up goes on. The application fills it in.
namespace velloq {

class QZrebuildWindow {
public:
    virtual ~QZrebuildWindow() = default;
    virtual void show() = 0;
    // Turns the wheel one step; called after each file.
    virtual void turnWheel() = 0;
    virtual void close() = 0;
};

} // namespace velloq
