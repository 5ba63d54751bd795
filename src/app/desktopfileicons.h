#pragma once
// File icons from the desktop's icon theme.
#include "messages/fileiconsource.h"

namespace velloq {

class DesktopFileIcons : public FileIconSource {
public:
    QImage fileIcon(const FolderItem& file, int size) override;
};

} // namespace velloq
