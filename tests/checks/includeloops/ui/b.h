#include <ui/a.h>
