#pragma once
// The system threads that run the blocking calls of cooperative threads
// (runOnSystemThread). A thread that has run one call waits a while for the
// next instead of ending: a large file copied chunk by chunk would otherwise
// make a thread for every chunk, and making one costs the event loop, which
// makes it, a good part of what the chunk's copy costs.
#include <functional>

namespace velloq::systemThreads {

// Runs work on a system thread at once: an idle one, or a new one when
// every thread is busy, so that a call never waits for another to end.
// work must catch what it throws.
void run(std::function<void()> work);

} // namespace velloq::systemThreads
