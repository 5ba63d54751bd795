#pragma once
// Where file icons come from. The core library draws no widgets, so the
// desktop program installs a source over the desktop's icon theme; without
// one, file icons are blank.
#include <QImage>

namespace velloq {

class FolderItem;

class FileIconSource {
public:
    virtual ~FileIconSource() = default;
    // The file's icon, size by size pixels; a null image when it has none.
    virtual QImage fileIcon(const FolderItem& file, int size) = 0;
};

} // namespace velloq
