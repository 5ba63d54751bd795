/*
 * Shows one arrival's items in a list and turns the selected rows into calls on the opener. The
 * constructor builds the controls, works out the permitted folders, enters the window in the alert
 * table, restores its position, and then fills in title and list. Buttons, double-clicks and
 * Alt-clicks all end in openSelectedRows, which checks each path before acting on it. Closing
 * takes the window out of the table again, while handles kept elsewhere simply go empty.
 */
#include "ui/dialogs/arrivalalertwindow.h"

#include "app/autosavelocation.h"
#include "app/menu.h"
#include "app/notification.h"
#include "foundation/exceptionreporter.h"
#include "messages/messagekeys.h"
#include "platform/exceptions.h"
#include "platform/folderitem.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "ui/controls/fixedcontrols.h"
#include "ui/dialogs/arrivalalertsafety.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>

#include <cmath>
#include <filesystem>
#include <system_error>

namespace velloq {
namespace {

// Shared by all alert windows, so their stamps can be compared: the larger stamp belongs to the
// window created or activated later.
std::uint64_t lastActivation = 0;

const char* const revealCaption = "Show in File Manager";

QPushButton* makeBevelButton(const char* caption, QWidget* parent)
{
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setFont(systemFont(11));
    // Keyboard focus stays off these buttons, and without auto-default they cannot take the Return
    // key from Close.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    return button;
}

// A date text as seconds: 0 when it is no number or no date can hold it.
double secondsOf(const std::string& date)
{
    const double seconds = text::leadingNumber(date);
    return std::isfinite(seconds) && std::fabs(seconds) < 1e12 ? seconds : 0.0;
}

// How an item is named in a note: plain, and not too long to read.
std::string shownName(const QListWidgetItem& row)
{
    QString name = row.text();
    // A name of 81 units becomes 79 plus the ellipsis, 80 in all; one of exactly 80 stays whole.
    if (name.size() > 80)
        name = name.left(79) + QChar(0x2026);
    return "\"" + name.toStdString() + "\"";
}

} // namespace

std::int32_t alertWindowHandle::top() const
{
    // Positions are those of the content area, without the title bar; moveTo uses the same
    // reference, so a value read here can be given back there.
    return window_ ? window_->geometry().top() : 0;
}

std::int32_t alertWindowHandle::left() const
{
    return window_ ? window_->geometry().left() : 0;
}

std::int32_t alertWindowHandle::height() const
{
    // Measured from the top of the content to the lower edge of the frame, so the bottom border
    // counts and the title bar does not. QRect::bottom() is the last row inside the rectangle,
    // hence the 1: content top 130 and frame bottom 399 give 270.
    return window_ ? window_->frameGeometry().bottom() + 1 - window_->geometry().top() : 0;
}

std::int32_t alertWindowHandle::width() const
{
    return window_ ? window_->frameGeometry().right() + 1 - window_->geometry().left() : 0;
}

std::int32_t alertWindowHandle::frameAbove() const
{
    // The height of the title bar and upper border: content top 130 and frame top 100 give 30.
    return window_ ? window_->geometry().top() - window_->frameGeometry().top() : 0;
}

void alertWindowHandle::moveTo(std::int32_t top, std::int32_t left)
{
    if (window_) {
        QRect frame = window_->geometry();
        // QRect takes x before y, the reverse of this method's parameters. The size is kept.
        frame.moveTo(left, top);
        window_->setGeometry(frame);
    }
}

void alertWindowHandle::setUseMyPositionForWindowState(bool use)
{
    if (window_)
        window_->setUseMyPositionForWindowState(use);
}

void WindowAlert::alertFrame::makeNewWindowState()
{
    const std::string location = owner.messageID + "  WindowAlert:makeNewWindowState";
    // The window is centred first because the state made below copies the frame as it is at that
    // moment.
    owner.placeWhereNewWindowsGo();
    // The frame the window really has, whether or not it will own the
    // shared position: the next alert window that opens alone starts there.
    auto state = std::make_shared<alertWinState>();
    // The qualified name calls windowState's own version, whatever alertWinState may override.
    state->windowState::setStateFromWindow(*this);
    myState = state;
}

WindowAlert::WindowAlert(const QZmessageRef& message, const listRef& items, arrivalAlertServices services)
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowMinimizeButtonHint)
    , services_(std::move(services))
    , handle_(std::make_shared<alertWindowHandle>(this))
{
    // The window deletes itself on close, so it must be created with new, and whoever keeps it
    // should hold handle_, whose QPointer then turns null.
    setAttribute(Qt::WA_DeleteOnClose);
    // Stamped at creation, so that a window which has not yet been activated still sorts ahead of
    // the older ones.
    activationStamp_ = ++lastActivation;
    makeControls();
    // Without settings both folders stay empty. insideFolders skips empty folders, so no row can
    // then be opened or revealed.
    if (services_.prefs) {
        theAutoSaveFolder = autoSaveLocation::getAutoSavePath(*services_.prefs, "file");
        if (message)
            itemsFolder_ =
                autoSaveLocation::getAutoSavePath(*services_.prefs, message->get(messageKey::OXtype).textValue());
    }
    fileList = items;
    if (message) {
        messageID = message->get(messageKey::id).textValue();
        from = message->get(messageKey::orig).textValue();
    }
    // messageID must be set by now: closeEvent looks the entry up under the same key and compares
    // it with this handle.
    if (services_.alerts)
        services_.alerts->set(messageID, handle_);
    // makeControls has already fixed the size, so this is set before the saved state is restored.
    frame_.ignoreSize = true;
    if (services_.winStates)
        frame_.restore(services_.winStates);
    else
        placeWhereNewWindowsGo();
    setTitle(message ? message->get(messageKey::date).textValue() : std::string());
    setFileList();
    show();
}

WindowAlert::~WindowAlert() = default;

void WindowAlert::makeControls()
{
    // Stays 0 when there is no menu, and the content then begins at the top edge. A bar 22 pixels
    // high moves the content down by 22 and makes the window 283 high instead of 261.
    int barHeight = 0;
    if (const Menu* menu = Menu::instance()) {
        QMenuBar* bar = menu->newMenuBar(this);
        barHeight = bar->sizeHint().height();
        bar->setGeometry(0, 0, contentWidth, barHeight);
    }
    auto* content = new QWidget(this);
    content->setGeometry(0, barHeight, contentWidth, contentHeight);
    setFixedSize(contentWidth, contentHeight + barHeight);

    open_bvb = makeBevelButton("Open", content);
    open_bvb->setGeometry(20, 15, 50, 18);
    open_bvb->setEnabled(false);

    showLocation_bvb = makeBevelButton("Caption", content);
    showLocation_bvb->setText(QString::fromUtf8(revealCaption));
    // Wide enough for its caption as the window draws it.
    const int revealWidth = QFontMetrics(font()).horizontalAdvance(QString::fromUtf8(revealCaption)) + 10;
    showLocation_bvb->setGeometry(74, 15, revealWidth, 18);

    files_lb = new QListWidget(content);
    files_lb->setGeometry(20, 37, 370, 172);
    files_lb->setSelectionMode(QAbstractItemView::ExtendedSelection);
    files_lb->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    files_lb->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    files_lb->setDragEnabled(false);
    files_lb->setToolTip(
        QStringLiteral("Double-click an item to open it, Alt-click it to show it in the file manager"));
    // Mouse events of an item view arrive at its viewport, so a filter on the list itself would
    // miss the clicks.
    files_lb->viewport()->installEventFilter(this);

    close_but = new QPushButton(QStringLiteral("Close"), content);
    close_but->setFont(systemFont(12));
    close_but->setGeometry(325, 221, 65, 20);
    close_but->setDefault(true);

    setTabOrder(close_but, files_lb);

    connect(open_bvb, &QPushButton::clicked, this, [this] { openSelectedRows(true); });
    connect(showLocation_bvb, &QPushButton::clicked, this, [this] { openSelectedRows(false); });
    connect(close_but, &QPushButton::clicked, this, &QWidget::close);
    // Connected before setFileList runs, so that selecting the first row there also enables Open.
    connect(files_lb, &QListWidget::itemSelectionChanged, this, &WindowAlert::enableOpenButton);
}

void WindowAlert::setTitle(const std::string& date)
{
    const std::string location = messageID + "  WindowAlert:setTitle";
    messageHeader::headerFields fields;
    fields.kind = messageType;
    fields.from = from;
    fields.date = secondsOf(date);
    fields.shortDate = true;
    const std::string title =
        services_.makeHeader ? services_.makeHeader(fields) : messageHeader::makeMessageHeader(fields, {}, nullptr);
    setWindowTitle(QString::fromStdString(title));
}

void WindowAlert::setFileList()
{
    // The upper bound is the last index, not the count: three items give 2, and -1 for no list
    // keeps the loop from running.
    fileListUB = fileList ? fileList->ubound() : -1;
    for (std::int32_t i = 0; i <= fileListUB; ++i) {
        // An entry that is no folder item still gets a row, with empty name and path, so rows and
        // list indexes stay in step; openSelectedRows passes over a row without a path.
        const auto item = fileList->get(i).objectAs<FolderItem>();
        auto* row = new QListWidgetItem(QString::fromStdString(item ? item->name() : std::string()));
        // The path travels with the row, so opening never depends on the displayed name.
        row->setData(Qt::UserRole, QString::fromStdString(item ? item->absolutePath() : std::string()));
        files_lb->addItem(row);
        yieldToOtherThreads();
    }
    // The first item comes selected: "Open" opens it without a click on the
    // list first, and the arrow keys go on from there.
    if (QListWidgetItem* first = files_lb->item(0)) {
        files_lb->setCurrentItem(first);
        first->setSelected(true);
    }
    userListRowHeight = QFontMetrics(files_lb->font()).height();
}

std::vector<std::string> WindowAlert::itemFolders() const
{
    // The first folder may be empty, which insideFolders tolerates. The second is added only when
    // it is set and differs, so no folder is checked twice.
    std::vector<std::string> folders{theAutoSaveFolder};
    if (!itemsFolder_.empty() && itemsFolder_ != theAutoSaveFolder)
        folders.push_back(itemsFolder_);
    return folders;
}

void WindowAlert::openSelectedRows(bool open)
{
    betaStuff::reporting("windowAlert.openSelectedRows", [&] {
        if (!services_.opener)
            return;
        receivedItemOpener& opener = *services_.opener;
        const std::vector<std::string> folders = itemFolders();
        // Documents are launched inside the loop, but items to reveal and names to refuse are
        // gathered, so the user gets one file manager request and one note for the whole
        // selection.
        std::vector<std::string> toReveal;
        std::vector<std::string> outside;
        bool anySelected = false;
        for (int row = 0; row < files_lb->count(); ++row) {
            QListWidgetItem* item = files_lb->item(row);
            if (!item || !item->isSelected())
                continue;
            // Set before the path is checked: a selection whose items have all vanished must not
            // be taken for an empty one, which would open the folder instead.
            anySelected = true;
            const std::string path = item->data(Qt::UserRole).toString().toStdString();
            // symlink_status looks at the link itself, so a link with a missing target is not
            // passed over here; insideFolders cannot resolve it, and it ends up among the refused
            // items.
            std::error_code error;
            // Items moved or deleted since they arrived are passed over.
            if (path.empty() || !std::filesystem::exists(std::filesystem::symlink_status(path, error)))
                continue;
            const auto inside = arrivalAlertSafety::insideFolders(path, folders);
            if (!inside) {
                outside.push_back(shownName(*item));
                continue;
            }
            // From here on the resolved path is used, not the row's own. Even when asked to open,
            // a folder is revealed, and so is a file for which whyItCouldRun gives a reason.
            const bool isFolder = std::filesystem::is_directory(*inside, error);
            if (open && !isFolder && arrivalAlertSafety::whyItCouldRun(*inside).empty())
                opener.launch(inside->string());
            else
                toReveal.push_back(inside->string());
            yieldToOtherThreads();
        }
        if (!anySelected) {
            // Testing the folder against itself yields its canonical path, or none when it is
            // unset, missing or not a directory.
            const auto folder = arrivalAlertSafety::insideFolders(theAutoSaveFolder, {theAutoSaveFolder});
            if (folder && std::filesystem::is_directory(*folder))
                opener.openFolder(folder->string());
            else
                opener.refuse("The folder for received files was not opened.",
                              "The folder \"" + theAutoSaveFolder + "\" does not exist.");
        }
        if (!toReveal.empty())
            opener.reveal(toReveal);
        if (!outside.empty()) {
            std::string names;
            for (const std::string& name : outside)
                names += (names.empty() ? "" : ", ") + name;
            // One refused item is named in the headline; for more, the headline gives their
            // number, as in "2 items were not opened.", and the names follow in the explanation.
            opener.refuse(outside.size() == 1 ? outside.front() + " was not opened."
                                              : std::to_string(outside.size()) + " items were not opened.",
                          "Only items inside the folder for received files (\"" + theAutoSaveFolder
                              + "\") are opened or revealed, and these lie elsewhere: " + names + ".");
        }
    });
}

void WindowAlert::enableOpenButton()
{
    open_bvb->setEnabled(!files_lb->selectedItems().isEmpty());
}

bool WindowAlert::useMyPositionForWindowState() const
{
    return frame_.useMyPositionForWindowState;
}

void WindowAlert::setUseMyPositionForWindowState(bool use)
{
    frame_.useMyPositionForWindowState = use;
}

void WindowAlert::placeWhereNewWindowsGo()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the window stays where it is.
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame = geometry();
    // The available area leaves out panels and docks where the platform reports them; moving the
    // centre keeps the size.
    frame.moveCenter(available.center());
    setGeometry(frame);
}

void WindowAlert::closeEvent(QCloseEvent* event)
{
    if (services_.notify)
        services_.notify->release();
    // Another arrival of the same id may have taken the entry over.
    if (services_.alerts && services_.alerts->get(messageID).objectAs<alertWindowHandle>() == handle_)
        services_.alerts->deleteKey(messageID);
    // Not the dialog's own, which would take the close for a cancel and ask again.
    QWidget::closeEvent(event);
}

void WindowAlert::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    frame_.Event_Moved();
}

bool WindowAlert::event(QEvent* event)
{
    // Renewing the stamp on each activation is what keeps alertWindowsFrontToBack in order.
    if (event->type() == QEvent::WindowActivate)
        activationStamp_ = ++lastActivation;
    return QDialog::event(event);
}

bool WindowAlert::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == files_lb->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            // The first press of the double-click has already reached the list and changed the
            // selection. No row is required under the pointer: with nothing selected, this opens
            // the folder for received files.
            openSelectedRows(true);
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* press = static_cast<QMouseEvent*>(event);
            // Option-click reveals what is selected as the click comes in; the
            // list then takes the click as usual.
            if ((press->modifiers() & Qt::AltModifier) && files_lb->itemAt(press->position().toPoint()))
                openSelectedRows(false);
        }
    }
    // The event is passed on rather than consumed, so the list still handles selection itself.
    return QDialog::eventFilter(watched, event);
}

} // namespace velloq
