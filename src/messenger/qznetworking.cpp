#include "messenger/qznetworking.h"

#include "destinations/qzserializablefactory.h"
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"

namespace velloq::QZstuff {

void QZNinitializeNetworking(logger* log)
{
    betaStuff::reporting("QZstuff.QZNinitializeNetworking", [&] {
        theLogger = log;
        QZserializableFactory::create();
    });
}

} // namespace velloq::QZstuff
