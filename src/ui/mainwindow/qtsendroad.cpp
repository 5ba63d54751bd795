/*
 * Passes a send on to the running application object and provides the beep, alert and file choice
 * that go with it.
 */
#include "ui/mainwindow/qtsendroad.h"

#include "app/velloqapp.h"
#include "foundation/systemalerts.h"

#include <QApplication>
#include <QFileDialog>

namespace velloq {

void qtSendRoad::send(const std::string& kind, const std::string& text, const listRef& destinations,
                      const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher)
{
    // With no application object the call does nothing, and the caller is not told.
    if (VelloqApp* app = VelloqApp::instance())
        app->send(kind, text, destinations, progress, attacher);
}

void qtSendRoad::beep()
{
    QApplication::beep();
}

void qtSendRoad::noteAlert(const std::string& message, const std::string& explanation)
{
    SystemAlerts::SystemAlert(1, message, explanation);
}

std::optional<FolderItem> qtSendRoad::chooseFile()
{
    // No parent, title or folder is given, so Qt's defaults apply; a cancelled dialog gives an
    // empty path.
    const QString path = QFileDialog::getOpenFileName(nullptr);
    if (path.isEmpty())
        return std::nullopt;
    return FolderItem(path.toStdString());
}

} // namespace velloq
