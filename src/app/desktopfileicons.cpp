/*
 * Fetches a file's icon from Qt's file icon provider and turns it into an image.
 */
#include "app/desktopfileicons.h"

#include "platform/folderitem.h"

#include <QFileIconProvider>
#include <QFileInfo>

namespace velloq {

QImage DesktopFileIcons::fileIcon(const FolderItem& file, int size)
{
    const QIcon icon = QFileIconProvider().icon(QFileInfo(QString::fromStdString(file.absolutePath())));
    // The result can be smaller than size.
    return icon.pixmap(size, size).toImage();
}

} // namespace velloq
