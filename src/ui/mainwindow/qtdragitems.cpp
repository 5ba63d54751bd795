/*
 * Turns the data of a drag into items, one per URL in their order, or a single item for text
 * alone.
 */
#include "ui/mainwindow/qtdragitems.h"

#include <QUrl>

namespace velloq {

std::vector<dragItem> dragItemsFrom(const QMimeData& data)
{
    std::vector<dragItem> items;
    for (const QUrl& url : data.urls()) {
        dragItem item;
        if (url.isLocalFile())
            item.file = FolderItem(url.toLocalFile().toStdString());
        items.push_back(std::move(item));
    }
    if (items.empty() && data.hasText())
        items.emplace_back();
    // An own drag may bring neither URLs nor text; front() needs an item to mark.
    if (data.hasFormat(QString::fromLatin1(kOwnDragType))) {
        if (items.empty())
            items.emplace_back();
        items.front().ownData = true;
    }
    return items;
}

} // namespace velloq
