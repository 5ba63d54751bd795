// A part that holds a face of its owner, which the owner implements: no loop.
#include "transport/replyface.h"
