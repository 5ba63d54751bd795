#pragma once
// How hard to deflate the bytes of a compressed bundle, or whether to store
// them as they are: whichever brings them to the peer soonest. A compressed
// bundle goes one of two ways. Written whole before its first byte goes (the
// message announces its length), it costs deflating on the workers and then
// carrying the result, which the receiver expands as it arrives (on one core
// at a time: the slower of the two sets the pace). Streamed, its length is
// announced from a sample before it is deflated and the workers deflate while
// it is sent: the slowest of deflating, carrying the announced length and
// expanding sets the pace. Against both, carrying the bytes raw. Stored
// stretches and the padding of a streamed bundle are plain gzip: any receiver
// reads them.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velloq {

// zlib's levels a bundle is written with: none (stored blocks), the
// fastest, and zlib's default, which keeps a fifth less of text for about
// three times the work.
inline constexpr int storedLevel = 0;
inline constexpr int fastestLevel = 1;
inline constexpr int thoroughLevel = 6;
// Between the two, for a streamed bundle: on text it keeps nearly what the
// thorough level keeps, at about twice its speed.
inline constexpr int middleLevel = 3;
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
    // The middle level's, where it was sampled (a share of 0: not sampled,
    // taken halfway between the other two).
    double middle = 0;
    double middleRate = 0;
};

// A streamed bundle: the length announced for it, what it expands to, and
// the level whose sampled share the length was reckoned from.
struct DeflateBudget {
    // 0: no length announced; the bundle is written whole first.
    std::uint64_t length = 0;
    std::uint64_t expanded = 0;
    int level = thoroughLevel;
};

// The ways the choice of a compressed bundle's way weighs: all of them, or
// only the streamed ones, for a sender that is to stream whatever this
// machine's pace says (as a test of that road does: on fast cores writing
// the bundle whole first pays, on busy ones streaming).
enum class DeflateRoads { any, streamed };

// Everything the choice weighs.
struct DeflatePace {
    DeflatedShares shares;
    // Bytes a second the link carries; 0 when it has not shown its speed.
    double linkRate = 0;
    // The threads that deflate at once.
    int workers = 1;
    DeflateBudget budget = {};
    DeflateRoads roads = DeflateRoads::any;
};

// What a streamed bundle's announced length holds beyond what the sample
// says its level keeps: room for a sample that saw easier bytes than the
// rest. Padding to the announced length crosses the wire; a stream that
// passes it is written again whole.
inline constexpr double streamMargin = 0.03;
// Bytes that keep less than this share of their length at the fastest level
// (holes, zeros, repeats) are written whole first: they cross any link in
// little time next to deflating them, so streaming saves little, while a
// sample that happened on their few other bytes may announce several times
// what they keep, all of it carried.
inline constexpr double leastStreamedShare = 0.05;

// A compressed bundle's way: streamed or written whole first, and the level
// (streamed: the level its length is reckoned at).
struct DeflatePlan {
    bool streamed = false;
    int level = storedLevel;
};

// The share of its length deflate keeps of bytes at level, as shares says.
double keptShare(const DeflatedShares& shares, int level);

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

// The way that brings bytes deflating as pace says soonest, for a bundle
// large enough to stream; over a link of unknown speed, as soonestLevel, the
// way least slower than the best at either end of the range. Whether to
// compress at all is firstLevel's to say. With pace.roads streamed, the
// soonest of the streamed ways, unless the bytes barely shrink or are
// nearly all holes (those are never streamed).
DeflatePlan soonestPlan(const DeflatePace& pace);

// The length of bytes deflated at level into a zlib stream; their own
// length when deflate fails.
std::size_t deflatedLength(std::string_view bytes, int level);

} // namespace velloq
