/*
 * Carries out the sending's beep, alert and file choice with Qt's application object and dialogs,
 * each call returning its result directly to the caller.
 */
#include "ui/mainwindow/qtsendingservices.h"

#include "foundation/systemalerts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace velloq {

void qtSendingServices::beep()
{
    QApplication::beep();
}

void qtSendingServices::noteAlert(const std::string& message, const std::string& explanation)
{
    SystemAlerts::SystemAlert(1, message, explanation);
}

QString qtSendingServices::chooseFileTitle(const std::string& person)
{
    // The name is put in by a single arg(), so a "%1" inside it is not replaced again.
    return QStringLiteral("Send a File to %1").arg(QString::fromStdString(person));
}

std::optional<FolderItem> qtSendingServices::chooseFile(const std::string& person)
{
    // The home folder, not the folder the program happened to start in.
    const QString path =
        QFileDialog::getOpenFileName(QApplication::activeWindow(), chooseFileTitle(person), QDir::homePath());
    // Qt returns an empty path when the dialog is cancelled.
    if (path.isEmpty())
        return std::nullopt;
    return FolderItem(path.toStdString());
}

} // namespace velloq
