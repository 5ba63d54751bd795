#include "platform/memorytuning.h"

#include <malloc.h>

namespace velloq {

void tuneMemoryAllocator()
{
    // Blocks below 4 MiB come from the heap and are reused; up to 8 MiB of
    // free heap is kept rather than returned to the kernel at once.
    ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
    // One heap for every thread: a block that a worker fills and the event
    // loop frees is taken again by whichever thread asks next. With a heap
    // for each worker, each grows to the blocks it has in flight, several
    // times the pages a transfer needs; and a page touched for the first time
    // costs far more than one reused, most of all on a virtual machine that
    // has handed its free memory back to its host.
    ::mallopt(M_ARENA_MAX, 1);
}

} // namespace velloq
