#include "transport/timebounds.h"
#include "../transport/receiveconn.h"
