/*
 * Lists kept items in a scrolling window, one row for each, with a button to save it elsewhere.
 * offer() makes the window if the caller has none, adds the item and brings the window to the
 * front. Each row owns its offer, which does the saving, while the window asks for the path and
 * shows the outcome. A saved item's row goes, and the window closes with the last one.
 */
#include "ui/dialogs/keptitemswindow.h"

#include "foundation/processdeclares.h"
#include "ui/controls/fixedcontrols.h"
#include "ui/dialogs/dialogcontrols.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QScrollArea>

#include <algorithm>
#include <utility>

namespace velloq {
namespace {

constexpr int layoutWidth = 560;
constexpr int layoutHeight = 360;
constexpr int textSize = 12;

// A cancelled dialog gives an empty string, which saveAsChosen() takes as no choice.
std::string askForSavePath(QWidget& window, const std::string& proposed)
{
    return QFileDialog::getSaveFileName(&window, QStringLiteral("Save As"), QString::fromStdString(proposed))
        .toStdString();
}

QLabel* wrappedText(QWidget& parent, const QString& text)
{
    QLabel* label = plainLabel(parent, text, Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFont(systemFont(textSize));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

WindowKeptItems::WindowKeptItems(choosePath chooseSavePath)
    : chooseSavePath_(std::move(chooseSavePath))
{
    setWindowTitle(QStringLiteral("Kept Items"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // offer() makes the window with new and no parent, so closing is what frees it; a pointer to
    // it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    QWidget* content = contentUnderMenuBar(*this, layoutWidth, layoutHeight, false);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 14, 20, 14);
    headingLabel = wrappedText(*content, QStringLiteral("These items arrived but could not be saved where they were "
                                                        "to go. Velloq! keeps them until you save them elsewhere."));
    layout->addWidget(headingLabel);

    auto* scroll = new QScrollArea(content);
    // The list follows the width of the scroll area, which lets the long texts wrap instead of
    // running out to the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    rowsLayout_ = new QVBoxLayout(list);
    rowsLayout_->setContentsMargins(0, 6, 0, 6);
    // This stretch stays the last entry of the layout; add() counts on that when it inserts before
    // it.
    rowsLayout_->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    closeButton = new QPushButton(QStringLiteral("Close"), content);
    closeButton->setFont(systemFont(textSize));
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    setDefaultButton(closeButton);
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
}

void WindowKeptItems::add(const attachmentsStuff::keptItem& item)
{
    // The path identifies an item: offering one that is already listed adds no second row, though
    // offer() still raises the window.
    const bool listed = std::any_of(rows_.begin(), rows_.end(), [&](const std::unique_ptr<Row>& row) {
        return row->offer.item().item.path() == item.item.path();
    });
    if (listed)
        return;
    auto row = std::make_unique<Row>(item);
    row->widget = new QWidget(rowsLayout_->parentWidget());
    auto* line = new QHBoxLayout(row->widget);
    line->setContentsMargins(0, 4, 0, 4);
    row->text = wrappedText(*row->widget, QString::fromStdString(row->offer.message()));
    line->addWidget(row->text, 1);
    row->saveAs = new QPushButton(QStringLiteral("Save As…"), row->widget);
    row->saveAs->setFont(systemFont(textSize));
    line->addWidget(row->saveAs, 0, Qt::AlignTop);
    // Before the stretch that keeps the rows at the top.
    rowsLayout_->insertWidget(rowsLayout_->count() - 1, row->widget);
    // The click handler may keep this reference as rows_ grows, since the vector moves the
    // pointers and not the rows they own.
    Row& added = *row;
    connect(row->saveAs, &QPushButton::clicked, this, [this, &added] { saveAsChosen(added); });
    rows_.push_back(std::move(row));
}

// Returns the window in use, which is a new one when null was passed; the caller needs it to add
// later items to the same list.
WindowKeptItems& WindowKeptItems::offer(WindowKeptItems* window, const attachmentsStuff::keptItem& item)
{
    if (!window)
        window = new WindowKeptItems(askForSavePath);
    window->add(item);
    ProcessDeclares::ProcessBringAppToFront();
    window->show();
    window->raise();
    return *window;
}

void WindowKeptItems::saveAsChosen(Row& row)
{
    // The proposal is worked out at each click, so it follows the disk's room at that moment.
    const std::string path = chooseSavePath_(*this, row.offer.proposedPath(QDir::homePath().toStdString()));
    if (path.empty())
        return;
    const std::string failure = row.offer.saveAs(path);
    if (!failure.empty()) {
        // Built from the message afresh, so a second failure replaces the first instead of piling
        // up below it. The row stays and its button can be pressed again.
        row.text->setText(QString::fromStdString(row.offer.message() + "\n" + failure));
        return;
    }
    // The click being handled comes from a button inside this widget, so its deletion has to wait
    // until control is back in the event loop.
    row.widget->deleteLater();
    // Destroys the Row that the parameter refers to; row must not be used below this line.
    std::erase_if(rows_, [&row](const std::unique_ptr<Row>& listed) { return listed.get() == &row; });
    // Closing can delete the window, so nothing may touch its members afterwards.
    if (rows_.empty())
        close();
}

} // namespace velloq
