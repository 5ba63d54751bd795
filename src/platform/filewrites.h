#pragma once
// How many bytes one call hands the kernel when the program writes a file.
//
// The page cache keeps what one call writes in blocks as large as the call,
// up to a few MiB, and a large block is carved out of the machine's largest
// free areas. Where few are left the kernel first moves pages about to make
// one, and in a virtual machine that gives its free memory back to the host
// (free areas of 2 MiB and more are handed back) every page of such an area
// faults in from the host again when it is first written. Either costs more
// than the copy itself, and how much depends on what ran before: a received
// file written in arrivals of 1 MiB took from 0.3 s to over 5 s a GiB on one
// machine. Calls of this size are served from the small free blocks there
// always are, and cost the same every time.
#include <cstddef>

namespace velloq {

inline constexpr std::size_t largestFileWrite = std::size_t{128} * 1024;

} // namespace velloq
