#pragma once
// The scan-range list window apart from its widgets: the rows of ranges with
// their check boxes, the selection, the two number fields, what New, Edit and
// Delete do, when Edit, Delete and OK are enabled, and the three values that
// OK hands back. The window is a thin shell over this; tests drive it without
// a screen, with an editor of their own.
#include "settings/ipscanrange.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velloq {

class OXnetworking;

// Opens the edit window on one range.
class scanRangeEditor {
public:
    virtual ~scanRangeEditor() = default;
    // Confirmed: range holds the new values and the answer is true.
    // Cancelled: false, and range is as it was. takenAddresses are the
    // address texts that the range may not take.
    virtual bool editRange(IPscanRange& range, const std::set<std::string>& takenAddresses) = 0;
};

class ScanRangeList {
public:
    // networkingSettings reads the range text and gives the listening port of new
    // ranges; readLocalIPaddress answers this machine's address (empty when
    // there is none), from which a new range takes its first three numbers.
    ScanRangeList(OXnetworking& networkingSettings, std::function<std::string()> readLocalIPaddress,
                  scanRangeEditor& rangeEditor);
    ScanRangeList(const ScanRangeList&) = delete;
    ScanRangeList& operator=(const ScanRangeList&) = delete;

    // Shows the ranges of the range text, in the order the networking
    // settings hand them over, pieces that do not parse left out, and the
    // two numbers; no row selected.
    void init(const std::string& ranges, std::int32_t timeout, std::int32_t maxConnections);

    std::int32_t rowCount() const { return static_cast<std::int32_t>(rows.size()); }
    // A row's check box, address text and comment. Rows outside the list
    // raise OutOfBoundsException.
    bool rowActive(std::int32_t row) const;
    void setRowActive(std::int32_t row, bool active);
    std::string rowAddress(std::int32_t row) const;
    std::string rowComment(std::int32_t row) const;

    // -1: no row is selected.
    std::int32_t selectedRow() const { return selected; }
    void setSelectedRow(std::int32_t row);

    // The texts of the two number fields, as typed.
    std::string timeoutText;
    std::string maxConnectionsText;

    // Edit and Delete need a selected row; OK needs both numbers above 0.
    // Asked again after every change, the fields' typing included.
    bool editEnabled() const { return selected >= 0; }
    bool deleteEnabled() const { return selected >= 0; }
    bool okEnabled() const;

    // New: proposes a single active address on the listening port, ending
    // in 1, in this machine's network (192.168.1. without one). Confirmed,
    // it replaces the range of the first row with its address text, or else
    // becomes a new last row.
    void new_but_Action();
    // Edits the range of row; the edit refuses the address text of another
    // row. Nothing when row is outside the list.
    void edit(std::int32_t row);
    void edit_but_Action() { edit(selected); }
    void ranges_DoubleClick() { edit(selected); }
    // Removes the selected row at once; afterwards no row is selected.
    void delete_but_Action();

    // The values OK hands back: the ranges of the rows, first to last, in
    // their text form joined by ",", each active as its check box shows; and
    // the two numbers (0 for an empty field).
    std::string rangeText() const;
    std::int32_t timeout() const;
    std::int32_t maxConnections() const;

    // Told after every change of rows, check boxes or selection.
    std::function<void()> changed;

private:
    const IPscanRangeRef& rangeAt(std::int32_t row) const;
    void tellChanged();

    OXnetworking& networking;
    std::function<std::string()> localIPaddress;
    scanRangeEditor& editor;
    // Each row owns its range, so two ranges that arrive with one address
    // text are both kept and both written back.
    std::vector<IPscanRangeRef> rows;
    std::int32_t selected = -1;
};

} // namespace velloq
