/*
 * Builds the alert for a file that was not opened and acts on its answer. run passes the alert to
 * ask and calls reveal with the one path only when the answer is the second button.
 */
#include "ui/dialogs/noprogramnotice.h"

#include <QMimeDatabase>

#include <filesystem>
#include <utility>

namespace velloq {

noProgramNotice::noProgramNotice(std::string path)
    : path_(std::move(path))
{
}

StandardAlert noProgramNotice::alert() const
{
    const QMimeType kind = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path_));
    StandardAlert alert;
    alert.kind = 1;
    alert.message = "\"" + std::filesystem::path(path_).filename().string() + "\" was not opened.";
    alert.explanation = "No program on this computer opens this kind of file (" + kind.comment().toStdString()
                        + "). In the file manager you can open it with a program of your choice.";
    alert.defaultButtonCaption = "OK";
    alert.cancelButtonCaption = "Show in File Manager";
    alert.whichIsDefaultButton = 1;
    // The second button has the cancel caption, yet Escape is tied to button 1, so it answers 1
    // and does not open the file manager.
    alert.whichIsCancelButton = 1;
    return alert;
}

void noProgramNotice::run(const std::function<int(const StandardAlert&)>& ask,
                          const std::function<void(const std::vector<std::string>&)>& reveal) const
{
    if (ask(alert()) == showInFileManager)
        reveal({path_});
}

} // namespace velloq
