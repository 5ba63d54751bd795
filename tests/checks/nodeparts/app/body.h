// The application may include the faces, not the body.
#include "node/nodeassembly.h"
#include "node/nodechanges.h"
#include "node/runningnode.h"
