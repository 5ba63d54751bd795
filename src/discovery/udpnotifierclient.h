#pragma once
// The owner of a UDP notifier, told of its socket errors.
#include <cstdint>

namespace velloq {

class UDPnotifierClient {
public:
    virtual ~UDPnotifierClient() = default;
    virtual void UDPerror(std::int32_t code) = 0;
};

} // namespace velloq
