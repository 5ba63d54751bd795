#pragma once
// File icons as text. An icon hex text is exactly 1536 characters: the 16 by
// 16 pixels from the top row down and left to right, each as red, green and
// blue in two upper-case hexadecimal digits, with no alpha and no separators.
// Pictures are QImages; white pixels of the pictures made here are
// transparent, and their colour stays white.
#include "messages/fileiconsource.h"

#include <QImage>

#include <cstdint>
#include <string>

namespace velloq {

class FolderItem;

namespace fileIconUtilities {

inline constexpr int iconSide = 16;
inline constexpr std::size_t iconHexLength = std::size_t{iconSide} * iconSide * 6;

// The icon hex text of the picture's top-left 16 by 16 pixels; pixels outside
// a smaller picture read as black. A null picture is reported and gives the
// empty text. Taken by value (a shared copy): the encoding yields, and the
// caller's picture may move meanwhile.
std::string encodeIcon(QImage icon);
// A new 16 by 16 picture from an icon hex text. The text is not checked:
// missing digits read as 0 and a pair reads its hexadecimal digits up to the
// first other character.
QImage decodeIcon(const std::string& text);
// The file's icon drawn on white, white made transparent: kind 1 gives 16 by
// 16 pixels, kind 2 gives 32 by 32; any other kind gives a null picture.
QImage getFileIconAsPicture(const FolderItem& file, std::int32_t kind);

// Installs the source of file icons; nullptr goes back to blank icons.
void setFileIconSource(FileIconSource* source);

} // namespace fileIconUtilities
} // namespace velloq
