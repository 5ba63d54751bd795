/*
 * Shows a ScanRangeList in a tree with check boxes, two number fields and buttons. Clicks and
 * typing are passed to the list, whose changed callback leads to showRows, which redraws rows,
 * selection and button states from it; typing in the number fields refreshes only the buttons. The
 * window is also the list's editor: New and Edit come back through editRange, which opens the edit
 * window on top. The caller's values are read when init starts and written only after OK.
 */
#include "ui/dialogs/scanrangelistwindow.h"

#include "ui/controls/editfieldkeychecker.h"
#include "ui/controls/fixedcontrols.h"
#include "ui/dialogs/scanrangecontrols.h"
#include "ui/dialogs/scanrangeeditwindow.h"
#include "ui/dialogs/scanrangewidths.h"

#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>

#include <utility>

namespace velloq {
namespace {

using scanRangeControls::digitsField;
using scanRangeControls::label;
using scanRangeControls::placed;
using scanRangeControls::setUpWindow;

constexpr int windowWidth = 472;
constexpr int windowHeight = 273;
// The tree's place in a window of the size above; resizeEvent adds the window's growth to it.
constexpr QRect rangesFrame{20, 104, 432, 117};

// Without setAutoDefault(false) a button in a dialog becomes the default while it has the focus,
// taking that role from OK.
QPushButton* button(QWidget* parent, const char* caption, const char* name, QRect frame)
{
    auto* made = placed(new QPushButton(QString::fromUtf8(caption), parent), name, frame);
    made->setAutoDefault(false);
    return made;
}

} // namespace

bool editScanRanges(QWidget* parent, OXnetworking& networking, std::function<std::string()> localIPaddress,
                    std::string& ranges, std::int32_t& timeout, std::int32_t& maxConnections)
{
    WindowIPScanningList window(networking, std::move(localIPaddress), parent);
    return window.init(ranges, timeout, maxConnections);
}

// The list gets this window as its editor while the window is still being built. That works
// because the list's constructor only keeps the reference; editRange is first called on a later
// click.
WindowIPScanningList::WindowIPScanningList(OXnetworking& networking, std::function<std::string()> localIPaddress,
                                           QWidget* parent)
    : QDialog(parent)
    , list(networking, std::move(localIPaddress), *this)
{
    setUpWindow(*this, "TCP/IP Scanning Addresses", windowWidth, windowHeight);

    label(this, "Maximum Simultaneous Connections:", Qt::AlignRight, {11, 14, 250, 21});
    maxConnections = digitsField(this, "maxConnections", {268, 15, 80, 22});
    label(this, "Connection Timeout (seconds):", Qt::AlignRight, {37, 41, 224, 19});
    timeout = digitsField(this, "timeout", {268, 43, 80, 22});
    new_but = button(this, "New", "new_but", {20, 72, 69, 20});
    edit_but = button(this, "Edit", "edit_but", {101, 72, 69, 20});
    delete_but = button(this, "Delete", "delete_but", {182, 72, 69, 20});

    ranges = placed(new QTreeWidget(this), "ranges", rangesFrame);
    ranges->setColumnCount(2);
    ranges->setHeaderLabels({QStringLiteral("IP Address"), QStringLiteral("Comments")});
    ranges->setRootIsDecorated(false);
    ranges->setSelectionMode(QAbstractItemView::SingleSelection);
    ranges->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Wide enough for the longest range with its check box: a cut range
    // hides its end.
    ranges->setColumnWidth(
        0, scanRangeWidths::checkedColumnWidth(*ranges, scanRangeWidths::widestRange(ranges->fontMetrics()), 140));
    // The comments get whatever width the address column leaves.
    ranges->header()->setStretchLastSection(true);

    cancel_but = button(this, "Cancel", "cancel_but", {302, 233, 69, 20});
    ok_but = button(this, "OK", "ok_but", {383, 233, 69, 20});
    ok_but->setDefault(true);

    setTabOrder(new_but, edit_but);
    setTabOrder(edit_but, delete_but);
    setTabOrder(delete_but, ranges);
    setTabOrder(ranges, ok_but);
    setTabOrder(ok_but, cancel_but);
    setTabOrder(cancel_but, maxConnections);
    setTabOrder(maxConnections, timeout);

    // Set once the tree and the buttons exist, since showRows uses them all.
    list.changed = [this] { showRows(); };
    connect(new_but, &QPushButton::clicked, this, [this] { list.new_but_Action(); });
    connect(edit_but, &QPushButton::clicked, this, [this] { list.edit_but_Action(); });
    connect(delete_but, &QPushButton::clicked, this, [this] { list.delete_but_Action(); });
    // Passes the selection on as a row number, -1 when nothing is selected. The list answers with
    // showRows, which blocks the tree's signals, so this handler is not entered again.
    connect(ranges, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> chosen = ranges->selectedItems();
        list.setSelectedRow(chosen.isEmpty() ? -1 : ranges->indexOfTopLevelItem(chosen.front()));
    });
    // Edits the row the list holds as selected rather than the item clicked; with none selected,
    // nothing happens.
    connect(ranges, &QTreeWidget::itemDoubleClicked, this, [this] { list.ranges_DoubleClick(); });
    // The check box sits in column 0. Changes made by showRows do not arrive here because it
    // blocks the signals, so a call stands for a change made in the tree itself.
    connect(ranges, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0)
            list.setRowActive(ranges->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
    });
    // OK follows the two numbers as they are typed, not only when the list's
    // selection changes.
    connect(maxConnections, &QLineEdit::textChanged, this, [this](const QString& text) {
        list.maxConnectionsText = text.toStdString();
        buttonEnabled();
    });
    connect(timeout, &QLineEdit::textChanged, this, [this](const QString& text) {
        list.timeoutText = text.toStdString();
        buttonEnabled();
    });
    // Nothing is checked again here: the button is enabled only while both numbers are above 0,
    // and a disabled button cannot be clicked.
    connect(ok_but, &QPushButton::clicked, this, [this] {
        ok = true;
        accept();
    });
    connect(cancel_but, &QPushButton::clicked, this, &QDialog::reject);
}

void WindowIPScanningList::fill(const std::string& rangeText, std::int32_t timeoutSeconds, std::int32_t connections)
{
    // Comes first because it turns the numbers into the texts used next, and fills the tree
    // through the changed callback. Setting the fields then sends their texts back to the list
    // through textChanged.
    list.init(rangeText, timeoutSeconds, connections);
    timeout->setText(QString::fromStdString(list.timeoutText));
    maxConnections->setText(QString::fromStdString(list.maxConnectionsText));
    buttonEnabled();
    // The focus starts where the tab order does.
    new_but->setFocus();
}

bool WindowIPScanningList::init(std::string& rangeText, std::int32_t& timeoutSeconds, std::int32_t& connections)
{
    bool edited = false;
    fill(rangeText, timeoutSeconds, connections);
    // Cleared for each run; Cancel, Escape and the close box leave it so, and the arguments are
    // then not written.
    ok = false;
    exec();
    if (ok) {
        rangeText = list.rangeText();
        timeoutSeconds = list.timeout();
        connections = list.maxConnections();
    }
    close();
    edited = ok;
    return edited;
}

bool WindowIPScanningList::editRange(IPscanRange& range, const std::set<std::string>& takenAddresses)
{
    WindowIPScanning window(this);
    return window.init(range, takenAddresses);
}

void WindowIPScanningList::showRows()
{
    // Without the block, setting a check state would call setRowActive, which tells of a change
    // and leads straight back here. Only the tree's own signals are held back, so it still
    // repaints.
    const QSignalBlocker quiet(ranges);
    // Rows are kept while their number stays, so that a check box clicked in
    // a row is not taken away under the click.
    while (ranges->topLevelItemCount() > list.rowCount())
        delete ranges->takeTopLevelItem(ranges->topLevelItemCount() - 1);
    while (ranges->topLevelItemCount() < list.rowCount())
        ranges->addTopLevelItem(new QTreeWidgetItem);
    // Items are refilled by position and do not belong to a range. After the middle one of three
    // rows is deleted, the last item is gone and the second shows what the third did.
    for (std::int32_t row = 0; row < list.rowCount(); ++row) {
        QTreeWidgetItem* item = ranges->topLevelItem(row);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, list.rowActive(row) ? Qt::Checked : Qt::Unchecked);
        item->setText(0, QString::fromStdString(list.rowAddress(row)));
        item->setText(1, QString::fromStdString(list.rowComment(row)));
        // Each row is set or cleared explicitly, so with a selected row of -1 no old selection
        // remains.
        item->setSelected(row == list.selectedRow());
    }
    buttonEnabled();
}

void WindowIPScanningList::buttonEnabled()
{
    edit_but->setEnabled(list.editEnabled());
    delete_but->setEnabled(list.deleteEnabled());
    ok_but->setEnabled(list.okEnabled());
}

void WindowIPScanningList::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The list grows with the window; OK and Cancel keep to its lower right.
    const int right = width() - windowWidth;
    const int down = height() - windowHeight;
    // Reckoned from the laid-out size, not the last one, so repeated resizing adds up no error. At
    // 492 by 293 the tree is 452 by 137 and OK stands at 403, 253.
    ranges->resize(rangesFrame.width() + right, rangesFrame.height() + down);
    cancel_but->move(302 + right, 233 + down);
    ok_but->move(383 + right, 233 + down);
}

} // namespace velloq
