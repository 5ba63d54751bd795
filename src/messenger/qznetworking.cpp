/*
 * Networking start-up consists of creating the serializable factory; nothing is stored here.
 */
#include "messenger/qznetworking.h"

#include "destinations/qzserializablefactory.h"
#include "foundation/qzstuff.h"

namespace velloq::QZstuff {

void QZNinitializeNetworking()
{
    QZserializableFactory::create();
}

} // namespace velloq::QZstuff
