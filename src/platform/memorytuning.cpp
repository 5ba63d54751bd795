#include "platform/memorytuning.h"

#include <malloc.h>

namespace velloq {

void tuneMemoryAllocator()
{
    // Blocks below 4 MiB come from the heap and are reused; up to 8 MiB of
    // free heap is kept rather than returned to the kernel at once.
    ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
}

} // namespace velloq
