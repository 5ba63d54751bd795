/*
 * Lays out the edit window for one scan range and carries values between its controls and a
 * ScanRangeEdit, which does the checking. init calls fill, which builds that object and sets the
 * controls from it, and then runs the window. An OK click copies the controls back into the
 * object, and only when its checks pass does the window close with ok set, after which init has
 * the object write the range. The object does not exist before fill, so fill has to run before OK
 * can be handled.
 */
#include "ui/dialogs/scanrangeeditwindow.h"

#include "ui/controls/editfieldkeychecker.h"
#include "ui/controls/fixedcontrols.h"
#include "ui/dialogs/scanrangecontrols.h"
#include "ui/dialogs/scanrangewidths.h"

#include <QCheckBox>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

namespace velloq {
namespace {

using scanRangeControls::digitsField;
using scanRangeControls::label;
using scanRangeControls::placed;
using scanRangeControls::setUpWindow;

constexpr int windowWidth = 353;
constexpr int windowHeight = 161;

} // namespace

WindowIPScanning::WindowIPScanning(QWidget* parent)
    : QDialog(parent)
{
    setUpWindow(*this, "TCP/IP Scanning Address", windowWidth, windowHeight);

    Active_chk = placed(new QCheckBox(QStringLiteral("Active"), this), "Active_chk", {17, 19, 80, 20});
    label(this, "Address:", Qt::AlignRight, {20, 51, 55, 20});
    address_txt = placed(new editFieldKeyChecker(this), "address_txt", {81, 51, 101, 20});
    address_txt->init(false, "0123456789.");
    rangeEnd_txt = digitsField(this, "rangeEnd_txt", {207, 51, 34, 20});
    // The fields widen to hold the longest address and last number whole;
    // what stands right of them moves along.
    const QFontMetrics metrics = address_txt->fontMetrics();
    address_txt->resize(scanRangeWidths::fieldWidth(*address_txt, scanRangeWidths::widestAddress(metrics), 101), 20);
    const int wider = address_txt->width() - 101;
    label(this, "-", Qt::AlignHCenter, {189 + wider, 51, 8, 20});
    rangeEnd_txt->setGeometry(
        207 + wider, 51, scanRangeWidths::fieldWidth(*rangeEnd_txt, scanRangeWidths::widestNumber(metrics), 34), 20);
    // How far the right edge of the end field has moved from its laid-out place, 207 + 34 = 241.
    // With the address field 10 wider and an end field of 38, the edge is at 217 + 38 = 255, so
    // the check box moves by 14 to 264.
    const int right = rangeEnd_txt->geometry().right() + 1 - 241;
    range_chk = placed(new QCheckBox(QStringLiteral("Range"), this), "range_chk", {250 + right, 51, 80, 20});
    // Keeps the 353 - 330 = 23 pixels of space right of the check box: in that example its edge is
    // at 344 and the window becomes 367 wide.
    resize(std::max(windowWidth, range_chk->geometry().right() + 1 + windowWidth - 330), windowHeight);
    label(this, "Comment:", Qt::AlignRight, {1, 84, 73, 20});
    // A comma separates the stored ranges, so it may not enter a comment.
    comment_txt = placed(new editFieldKeyChecker(this), "comment_txt", {81, 83, 250, 22});
    comment_txt->init(true, ",");
    // Both buttons get their places for the unwidened window; resizeEvent, which Qt delivers
    // before the window is first shown, moves them to fit.
    cancel_but = placed(new QPushButton(QStringLiteral("Cancel"), this), "cancel_but", {183, 121, 69, 20});
    ok_but = placed(new QPushButton(QStringLiteral("OK"), this), "ok_but", {264, 121, 69, 20});
    ok_but->setDefault(true);
    cancel_but->setAutoDefault(false);

    // Each call puts its second control right behind its first, so the chain has to be built from
    // front to back.
    setTabOrder(address_txt, rangeEnd_txt);
    setTabOrder(rangeEnd_txt, comment_txt);
    setTabOrder(comment_txt, ok_but);
    setTabOrder(ok_but, cancel_but);
    setTabOrder(cancel_but, Active_chk);
    setTabOrder(Active_chk, range_chk);

    connect(ok_but, &QPushButton::clicked, this, [this] { ok_but_Action(); });
    connect(cancel_but, &QPushButton::clicked, this, &QDialog::reject);
    connect(range_chk, &QCheckBox::toggled, this, [this] { range_chk_Action(); });
}

void WindowIPScanning::fill(const IPscanRange& range, const std::set<std::string>& takenAddresses)
{
    edit.emplace(range, takenAddresses);
    Active_chk->setChecked(edit->active);
    address_txt->setText(QString::fromStdString(edit->address));
    rangeEnd_txt->setText(QString::fromStdString(edit->rangeEnd));
    range_chk->setChecked(edit->rangeOn);
    comment_txt->setText(QString::fromStdString(edit->comment));
    // setChecked signals only a change. For a range that is off, with the box still unchecked, the
    // end field would stay enabled without this call.
    range_chk_Action();
}

bool WindowIPScanning::init(IPscanRange& range, const std::set<std::string>& takenAddresses)
{
    fill(range, takenAddresses);
    address_txt->setFocus();
    address_txt->selectAll();
    ok = false;
    exec();
    if (ok)
        edit->writeTo(range);
    close();
    return ok;
}

void WindowIPScanning::ok_but_Action()
{
    edit->active = Active_chk->isChecked();
    edit->address = address_txt->text().toStdString();
    edit->rangeOn = range_chk->isChecked();
    edit->rangeEnd = rangeEnd_txt->text().toStdString();
    edit->comment = comment_txt->text().toStdString();
    if (edit->ok_but_Action()) {
        ok = true;
        accept();
        return;
    }
    // The window stays open with what the user typed; any refusal not about the end field leads to
    // the address.
    QLineEdit* mend = edit->refusedField() == ScanRangeEdit::field::rangeEnd ? rangeEnd_txt : address_txt;
    mend->setFocus();
    mend->selectAll();
}

void WindowIPScanning::range_chk_Action()
{
    rangeEnd_txt->setEnabled(range_chk->isChecked());
}

void WindowIPScanning::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // OK and Cancel keep their distance to the right and bottom edges.
    const int right = width() - windowWidth;
    const int down = height() - windowHeight;
    cancel_but->move(183 + right, 121 + down);
    ok_but->move(264 + right, 121 + down);
}

} // namespace velloq
