#pragma once
// Hexadecimal digits as the program writes them into names, icons and log
// lines: two upper-case digits a byte. Read back in either case.
#include <string>

namespace velloq::hexDigits {

// Appends the two digits of byte to out.
inline void appendByte(std::string& out, unsigned char byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// The value of one digit, either case; -1 for any other character.
inline int value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace velloq::hexDigits
