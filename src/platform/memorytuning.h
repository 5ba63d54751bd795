#pragma once
// Tunes the C library's allocator for a program that moves data in blocks of
// about a hundred kilobytes: by default each such block is mapped from the
// kernel and given back when freed, so every block of a transfer faults its
// pages in again. Called once at the start of each program that runs a node.
namespace velloq {

void tuneMemoryAllocator();

} // namespace velloq
