/*
 * Gives start-up a help hook that does nothing when called.
 */
#include "foundation/helputilities.h"

namespace velloq::helpUtilities {

void helpUtilitiesInitialize() {}

} // namespace velloq::helpUtilities
