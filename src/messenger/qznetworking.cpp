#include "messenger/qznetworking.h"

#include "destinations/qzserializablefactory.h"
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"

namespace velloq::QZstuff {

std::shared_ptr<serializableFactory> networkingObjectsFactory;

void QZNinitializeNetworking(logger* log, const FolderItem& attachmentsFolder)
{
    betaStuff::reporting("QZstuff.QZNinitializeNetworking", [&] {
        QZNbufferSendSize = 64000;
        theLogger = log;
        // Destination records, catalogs and messages become readable from
        // here on, before the destination list and the messenger read theirs.
        networkingObjectsFactory = QZserializableFactory::create(attachmentsFolder);
    });
}

} // namespace velloq::QZstuff
