#include "ui/dialogs/noticewindow.h"

#include "platform/text.h"

namespace velloq {

noticeWindow::noticeWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void noticeWindow::enableMenuItems(menuItemStates& items)
{
    items.enable("fileCloseWindow", true);
}

bool noticeWindow::menuItemChosen(const std::string& name)
{
    if (!text::equalsIgnoringCase(name, "fileCloseWindow"))
        return false;
    close();
    return true;
}

} // namespace velloq
