#pragma once
// The program's one source of random numbers, for random choices and
// connection numbers; not for anything secret.
#include <cstdint>
#include <random>

namespace velloq {

class randomGetter {
public:
    randomGetter();
    // A uniform random integer from lower to upper, both included; the upper
    // bound comes first. Bounds given the wrong way round are swapped.
    std::int32_t getRandom(std::int32_t upper, std::int32_t lower);

    std::mt19937 theRandom;
};

} // namespace velloq
