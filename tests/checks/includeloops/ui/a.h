// A loop outside the folder checked.
#include "ui/b.h"
