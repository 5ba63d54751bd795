#include "messenger/qzstuff.h"

#include "foundation/betastuff.h"
#include "foundation/logger.h"
#include "messages/qzserializablefactory.h"

namespace velloq::QZstuff {
namespace {
logger* networkingLog = nullptr;
}

std::string QZNplatform;
std::shared_ptr<serializableFactory> networkingObjectsFactory;

void QZNlog(std::int32_t level, const std::string& source, const std::string& text)
{
    try {
        if (networkingLog)
            networkingLog->log(level, source, text);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZstuff.QZNlog");
    }
}

void QZNinitializeNetworking(logger* log)
{
    try {
        networkingLog = log;
        // Destination records, catalogs and messages become readable from
        // here on, before the destination list and the messenger read theirs.
        networkingObjectsFactory = QZserializableFactory::create();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZstuff.QZNinitializeNetworking");
    }
}

} // namespace velloq::QZstuff
