#include "foundation/filetypes.h"

#include "platform/text.h"

namespace velloq::FileTypes {

const FileType pPrefs{"prefs", "TEXT", "R*ch", {}};
const FileType pSpecialAny{"special/any", "????", "????", {}};
const FileType pDestlist{"destlist", "TEXT", "R*ch", {}};
const FileType pMailastext{"mailastext", "TEXT", "ttxt", {}};
const FileType pSound{"sound", "", "", {".wav"}};
const FileType pSpecialFolder{"special/folder", "", "", {}};

const FileType* named(std::string_view name)
{
    for (const FileType* type : {&pPrefs, &pSpecialAny, &pDestlist, &pMailastext, &pSound, &pSpecialFolder}) {
        if (text::equalsIgnoringCase(type->name, name))
            return type;
    }
    return nullptr;
}

} // namespace velloq::FileTypes
