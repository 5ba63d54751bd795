#include "transport/sendconn.h"
#include "transport/replyreader.h"
