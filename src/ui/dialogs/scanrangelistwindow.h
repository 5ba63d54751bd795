#pragma once
// The modal window in which the user edits the IP ranges that network scans
// ping, the most connections a scan keeps open and its time-out per address:
// "TCP/IP Scanning Addresses", 472 by 273 pixels, over the logic of
// ScanRangeList. It changes no setting: it takes the values of the
// preferences window's working copy and hands them back on OK.
#include "ui/dialogs/scanrangelist.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

QT_FORWARD_DECLARE_CLASS(QPushButton)
QT_FORWARD_DECLARE_CLASS(QTreeWidget)

namespace velloq {

class editFieldKeyChecker;

// The preferences window's way in: runs the window over its working values
// of the scan's address ranges, the seconds one address may take and the
// connections a scan may hold, with the application's networking settings and
// this machine's address for new ranges. True when the user confirmed, and
// then the three arguments hold the values to store in the working copy;
// false when not, and then they are as they were.
bool editScanRanges(QWidget* parent, OXnetworking& networking, std::function<std::string()> localIPaddress,
                    std::string& ranges, std::int32_t& timeout, std::int32_t& maxConnections);

class WindowIPScanningList : public QDialog, private scanRangeEditor {
public:
    // networking reads the range text and gives new ranges the listening
    // port; localIPaddress answers this machine's address, empty when none.
    WindowIPScanningList(OXnetworking& networking, std::function<std::string()> localIPaddress,
                         QWidget* parent = nullptr);

    // Shows the three values and runs the window modally. OK: the arguments
    // take the new values and the answer is true. Cancel, the close box or
    // Escape: false, the arguments as they were.
    bool init(std::string& ranges, std::int32_t& timeout, std::int32_t& maxConnections);

    // Fills the window as init does first, without running it; for a look at
    // the window with sample data.
    void fill(const std::string& ranges, std::int32_t timeout, std::int32_t maxConnections);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Edits one range in a fresh edit window over this one.
    bool editRange(IPscanRange& range, const std::set<std::string>& takenAddresses) override;
    // Shows the logic's rows, selection and button states.
    void showRows();
    void buttonEnabled();

    ScanRangeList list;
    bool ok = false;
    editFieldKeyChecker* maxConnections;
    editFieldKeyChecker* timeout;
    QPushButton* new_but;
    QPushButton* edit_but;
    QPushButton* delete_but;
    QTreeWidget* ranges;
    QPushButton* cancel_but;
    QPushButton* ok_but;
};

} // namespace velloq
