#pragma once
// The codes under a message's "encoding": which character set the bytes of
// its "text" are in. Texts inside the program are UTF-8, so a text read in
// another encoding is converted once, when the message is read.
#include <cstdint>
#include <string>

namespace velloq::textEncoding {

inline constexpr std::int32_t UTF8 = 0x08000100;
inline constexpr std::int32_t ISOLatin1 = 0x0201;

// True when code names an encoding other than UTF-8 that can be converted;
// out is then the text in UTF-8.
bool convertToUTF8(const std::string& bytes, std::int32_t code, std::string& out);

} // namespace velloq::textEncoding
