// An owner that holds its watchdog, which reaches back for it: a loop.
#include "transport/replyface.h"
#include "transport/watchdog.h"
