#include "transport/watchdog.h"
#include "transport/sendconn.h"
