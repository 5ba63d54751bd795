#include "attachments/format/attachmentscatalog.h"

#include "foundation/betastuff.h"
#include "foundation/stringutilities.h"

#include <algorithm>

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

bool attachmentsCatalog::holdsTooManyEntries(std::string_view text)
{
    // One entry more than the separators between them.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), ':')) >= maxEntriesFromPeer;
}

} // namespace velloq
