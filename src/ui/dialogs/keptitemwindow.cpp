/*
 * Shows a kept item and saves it where the person chooses. open builds the window with the real
 * file dialog, while the constructor accepts another chooser. The save button leads to
 * saveAsChosen, which asks for a path, hands it to offer_ and then closes the window or adds the
 * failure to the text, so another try is possible.
 */
#include "ui/dialogs/keptitemwindow.h"

#include "foundation/processdeclares.h"
#include "ui/controls/fixedcontrols.h"
#include "ui/dialogs/dialogcontrols.h"

#include <QDir>
#include <QFileDialog>

#include <utility>

namespace velloq {
namespace {

constexpr int layoutWidth = 420;
constexpr int layoutHeight = 150;

std::string askForSavePath(QWidget& window, const std::string& proposed)
{
    // A cancelled file dialog gives a null QString, which becomes the empty path that saveAsChosen
    // takes as no choice.
    return QFileDialog::getSaveFileName(&window, QStringLiteral("Save As"), QString::fromStdString(proposed))
        .toStdString();
}

} // namespace

WindowKeptItem::WindowKeptItem(attachmentsStuff::keptItem item, choosePath chooseSavePath)
    : offer_(std::move(item))
    , chooseSavePath_(std::move(chooseSavePath))
{
    setWindowTitle(QStringLiteral("Velloq!"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    QWidget* content = contentUnderMenuBar(*this, layoutWidth, layoutHeight, true);
    messageLabel = staticText(*content, QString::fromStdString(offer_.message()), 20, 14, 380, 90, 12, true);
    laterButton = pushButton(*content, QStringLiteral("Later"), 220, 112, 80, 20, 12);
    saveAsButton = pushButton(*content, QStringLiteral("Save As…"), 310, 112, 90, 20, 12);
    setDefaultButton(saveAsButton);
    connect(laterButton, &QPushButton::clicked, this, [this] { close(); });
    connect(saveAsButton, &QPushButton::clicked, this, [this] { saveAsChosen(); });
}

WindowKeptItem& WindowKeptItem::open(const attachmentsStuff::keptItem& item)
{
    // No parent owns the window: WA_DeleteOnClose frees it, so the returned reference must not be
    // used once it has closed.
    auto* window = new WindowKeptItem(item, askForSavePath);
    ProcessDeclares::ProcessBringAppToFront();
    window->show();
    window->raise();
    return *window;
}

void WindowKeptItem::saveAsChosen()
{
    const std::string path = chooseSavePath_(*this, offer_.proposedPath(QDir::homePath().toStdString()));
    if (path.empty())
        return;
    const std::string failure = offer_.saveAs(path);
    if (failure.empty()) {
        close();
        return;
    }
    // Built from the offer's message, not from the label's text, so a second failure replaces the
    // first instead of piling up below it.
    messageLabel->setText(QString::fromStdString(offer_.message() + "\n\n" + failure));
}

} // namespace velloq
