#pragma once
// How hard to deflate the bytes of a compressed bundle, or whether to store
// them as they are: whichever brings them to the peer soonest. A compressed
// bundle is written whole before its first byte goes (the message announces
// its length), so the time counted is deflating on the workers and then
// carrying the result, which the receiver expands as it arrives (on one core
// at a time: the slower of the two sets the pace), against carrying the
// bytes raw. Stored stretches are plain gzip: any receiver copies them.
#include <cstddef>
#include <string_view>

namespace velloq {

// zlib's levels a bundle is written with: none (stored blocks), the
// fastest, and zlib's default, which keeps a fifth less of text for about
// three times the work.
inline constexpr int storedLevel = 0;
inline constexpr int fastestLevel = 1;
inline constexpr int thoroughLevel = 6;
// Bytes that keep this share of their length or more are stored: the work
// on both sides buys too little.
inline constexpr double mostKeptShare = 0.9;

// What deflate keeps of some bytes at the two levels, as a share of their
// length (below 1 for bytes that shrink), and how fast one core deflated
// them at each level, in bytes a second, with whatever else this machine
// runs meanwhile (0: not timed, taken as a modest machine's core).
struct DeflatedShares {
    double fastest = 1;
    double thorough = 1;
    double fastestRate = 0;
    double thoroughRate = 0;
};

// Everything the choice weighs.
struct DeflatePace {
    DeflatedShares shares;
    // Bytes a second the link carries; 0 when it has not shown its speed.
    double linkRate = 0;
    // The threads that deflate at once.
    int workers = 1;
};

// The level (storedLevel, fastestLevel or thoroughLevel) that brings bytes
// deflating as pace says soonest to the peer. A link of unknown speed may be
// anything from a powerline adapter to a gigabit switch: the level chosen is
// the one that is at worst the least slower than the best choice at either
// end of that range, so that neither a fast link is held up by deflate nor
// a slow one carries raw text.
int soonestLevel(const DeflatePace& pace);

// The level before the workers' own pace is known: whether deflating pays
// is judged with deflate as fast as a modest machine's core, the same every
// time; of the two levels, the one that brings the bytes sooner at the
// rates pace tells. storedLevel only where it never pays.
int firstLevel(const DeflatePace& pace);

// The length of bytes deflated at level into a zlib stream; their own
// length when deflate fails.
std::size_t deflatedLength(std::string_view bytes, int level);

} // namespace velloq
