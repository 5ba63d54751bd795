#pragma once
// The threads that seal and open message blocks, shared by every connection
// of the program. Everything else runs on the event loop; a worker touches
// only the bytes it was handed and the cipher's key, and its result goes back
// to the event loop as a queued call. A few workers, fewer than the cores the
// program may use, leave a core for the event loop.
#include <functional>

namespace velloq::cipherWorkers {

// Whether there is an event loop to hand results back to. Without one
// (a program that only parses), blocks are sealed and opened where they are.
bool available();

// Runs work on a worker, then done on the event loop, in the order the
// work finished; the done calls of work that finished while the event loop
// was busy run one after the other in one turn. work must touch only what
// done keeps alive. When the event loop has gone by then, done is dropped
// without running.
void run(std::function<void()> work, std::function<void()> done);

} // namespace velloq::cipherWorkers
