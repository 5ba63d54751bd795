/*
 * Converts ISO Latin-1 bytes to UTF-8 through QString; every other code returns false and leaves
 * out untouched.
 */
#include "messages/textencoding.h"

#include <QString>

namespace velloq::textEncoding {

bool convertToUTF8(const std::string& bytes, std::int32_t code, std::string& out)
{
    if (code != ISOLatin1)
        return false;
    out = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
    return true;
}

} // namespace velloq::textEncoding
