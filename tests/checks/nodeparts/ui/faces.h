// A window talks to the face: NodeParts in a comment reaches nothing.
#include "node/nodeowner.h"
inline void listenOn(RunningNode& running, int port)
{
    running.changes().setPort(port);
}
