/*
 * Hands an address to xdg-open when that is installed and to Qt otherwise, and reports failure
 * through the caller's callback. With xdg-open the outcome is known only after the function has
 * returned. Folders take the same path, with an alert as their callback.
 */
#include "app/desktopopener.h"

#include "app/desktophandlers.h"
#include "foundation/systemalerts.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace velloq {

void openWithDesktop(const QUrl& url, std::function<void()> failed)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(url) && failed)
            failed();
        return;
    }
    // Where nothing may take the address, xdg-open would only say so after
    // trying everything it knows, seconds later.
    if (!desktopHandlers::anythingMayOpen(url)) {
        // The zero timer lets this function return first, so the caller gets the failure from its
        // event loop, as it would from xdg-open.
        if (failed)
            QTimer::singleShot(0, std::move(failed));
        return;
    }
    // No parent: the program's end neither kills it nor waits for it.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if ((status != QProcess::NormalExit || exitCode != 0) && failed)
                             failed();
                     });
    // Qt emits no finished signal for a process that did not start, so that case is handled here.
    // A crash raises both signals and is left to the handler above, or failed would run twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (failed)
            failed();
    });
    // Started only after both connections are made, since a failure to start can be signalled from
    // within this call.
    process->start();
}

void openFolderWithDesktop(const std::string& folder)
{
    openWithDesktop(QUrl::fromLocalFile(QString::fromStdString(folder)),
                    [folder] { SystemAlerts::SystemAlert(folderNotShownAlert(folder)); });
}

StandardAlert folderNotShownAlert(const std::string& folder)
{
    StandardAlert alert;
    alert.kind = 1;
    alert.message = "The folder was not shown.";
    alert.explanation = "No file manager on this computer opens folders. The folder is " + folder + ".";
    alert.defaultButtonCaption = "OK";
    return alert;
}

} // namespace velloq
