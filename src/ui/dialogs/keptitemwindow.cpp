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
    message_lbl = staticText(*content, QString::fromStdString(offer_.message()), 20, 14, 380, 90, 12, true);
    later_but = pushButton(*content, QStringLiteral("Later"), 220, 112, 80, 20, 12);
    saveAs_but = pushButton(*content, QStringLiteral("Save As…"), 310, 112, 90, 20, 12);
    setDefaultButton(saveAs_but);
    connect(later_but, &QPushButton::clicked, this, [this] { close(); });
    connect(saveAs_but, &QPushButton::clicked, this, [this] { saveAs_but_Action(); });
}

WindowKeptItem& WindowKeptItem::open(const attachmentsStuff::keptItem& item)
{
    auto* window = new WindowKeptItem(item, askForSavePath);
    ProcessDeclares::ProcessBringAppToFront();
    window->show();
    window->raise();
    return *window;
}

void WindowKeptItem::saveAs_but_Action()
{
    const std::string path = chooseSavePath_(*this, offer_.proposedPath(QDir::homePath().toStdString()));
    if (path.empty())
        return;
    const std::string failure = offer_.saveAs(path);
    if (failure.empty()) {
        close();
        return;
    }
    message_lbl->setText(QString::fromStdString(offer_.message() + "\n\n" + failure));
}

} // namespace velloq
