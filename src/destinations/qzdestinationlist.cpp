#include "destinations/qzdestinationlist.h"

#include "foundation/betastuff.h"

namespace velloq {

QZdestinationList::QZdestinationList(FolderItemRef destListFile) : selfLoadFileHash(std::move(destListFile), "destlist")
{
}

bool QZdestinationList::isAvailable(const std::string& name)
{
    try {
        auto record = get(name).objectAs<QZdestination>();
        return record && record->isAvailable();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "isAvailable");
        return false;
    }
}

} // namespace velloq
