#include "attachments/format/attachmentscatalog.h"

#include "foundation/betastuff.h"
#include "foundation/stringutilities.h"

namespace velloq {

attachmentsCatalog::attachmentsCatalog() : catalog(std::make_shared<Dictionary>()) {}

std::string attachmentsCatalog::serialize()
{
    return stringUtilities::joinDictionary(catalog, ".", ":");
}

bool attachmentsCatalog::unserialize(const std::string& text)
{
    try {
        catalog = stringUtilities::splitToDictionary(text, ".", ":");
        return true;
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "unserialize");
        return false;
    }
}

} // namespace velloq
