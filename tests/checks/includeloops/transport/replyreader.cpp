#include "./replyreader.h"
