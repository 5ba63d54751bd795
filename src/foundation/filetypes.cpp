/*
 * Resolves a type name to the address of a constant, so callers never own or free it.
 */
#include "foundation/filetypes.h"

#include "platform/text.h"

namespace velloq::FileTypes {

const FileType* named(std::string_view name)
{
    // A type added to the header is found only once it is listed here too.
    for (const FileType* type : {&pPrefs, &pSpecialAny, &pDestlist, &pMailastext, &pSound, &pSpecialFolder}) {
        if (text::equalsIgnoringCase(type->name, name))
            return type;
    }
    return nullptr;
}

} // namespace velloq::FileTypes
