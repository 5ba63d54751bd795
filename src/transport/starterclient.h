#pragma once
// What the application's delayed starter calls once its time has come: the
// listener implements it, so that its owner can have it listen again some
// seconds after a failure.
namespace velloq {

class starterClient {
public:
    virtual ~starterClient() = default;
    virtual void starterGo() = 0;
};

} // namespace velloq
