// An owner whose part reaches back from its own folder: a loop too.
#include "transport/timebounds.h"
