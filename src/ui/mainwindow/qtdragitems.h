#pragma once
// The items of a Qt drag as the main window's sending reads them: each URL an
// item, a local file or folder carrying its file, any other (a web link)
// none; text without URLs one item without a file. The application's own
// drags carry the MIME type kOwnDragType.
#include "ui/mainwindow/mainwindowsending.h"

#include <QMimeData>

#include <vector>

namespace velloq {

inline constexpr const char* kOwnDragType = "application/x-velloq-ZTVQ";

std::vector<dragItem> dragItemsFrom(const QMimeData& data);

} // namespace velloq
