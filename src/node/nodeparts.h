#pragma once
// The door to the parts of a running node (runningnode.h): its body
// (nodeassembly.h), with the node, the server object, the messenger and the
// client faces their parts call. It is for the node runner's test knobs, the
// benchmarks and the tests that look inside; the application and its
// windows never pass it (the CTest case `nodeparts`): what they ask of a
// node is a call of the running node's face.
#include "node/nodeassembly.h"
#include "node/runningnode.h"

namespace velloq {

class NodeParts {
public:
    static NodeAssembly& of(RunningNode& running) { return *running.parts_; }
};

} // namespace velloq
