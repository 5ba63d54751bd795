// The door itself lives below the application, where nothing is checked.
#include "node/nodeassembly.h"
class NodeParts {
public:
    static NodeAssembly& of(RunningNode& running);
};
