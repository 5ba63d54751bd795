#pragma once
// The modal window in which the user creates or changes one IP scan range:
// "TCP/IP Scanning Address", its fixed layout of 353 by 161 pixels over the
// logic of ScanRangeEdit. Each use makes a fresh window.
#include "ui/dialogs/scanrangeedit.h"

#include <QDialog>

#include <optional>
#include <set>
#include <string>

QT_FORWARD_DECLARE_CLASS(QCheckBox)
QT_FORWARD_DECLARE_CLASS(QPushButton)

namespace velloq {

class editFieldKeyChecker;

class WindowIPScanning : public QDialog {
public:
    explicit WindowIPScanning(QWidget* parent = nullptr);

    // Shows the range and runs the window modally. OK (once its checks
    // pass): range takes the new values and the answer is true. Cancel, the
    // close box or Escape: false, range as it was. takenAddresses are the
    // address texts of the list's other rows, which the range may not take.
    bool init(IPscanRange& range, const std::set<std::string>& takenAddresses = {});

    // Fills the controls from range without running the window, as init
    // does first; for a look at the window with sample data.
    void fill(const IPscanRange& range, const std::set<std::string>& takenAddresses = {});

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ok_but_Action();
    void range_chk_Action();

    std::optional<ScanRangeEdit> edit;
    bool ok = false;
    QCheckBox* Active_chk;
    editFieldKeyChecker* address_txt;
    editFieldKeyChecker* rangeEnd_txt;
    QCheckBox* range_chk;
    editFieldKeyChecker* comment_txt;
    QPushButton* cancel_but;
    QPushButton* ok_but;
};

} // namespace velloq
