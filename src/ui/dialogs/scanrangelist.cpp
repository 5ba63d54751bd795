/*
 * Keeps the scan ranges as shared objects in row order, together with the selection and the two
 * numbers in their typed form. init parses the range text into rows and rangeText joins them into
 * text again; in between, New, Edit, Delete and the check boxes work on the rows directly.
 * Whatever changes rows or selection ends in tellChanged, so a listener can redraw from the list's
 * current state.
 */
#include "ui/dialogs/scanrangelist.h"

#include "foundation/exceptionreporter.h"
#include "foundation/list.h"
#include "settings/oxnetworking.h"
#include "settings/settingkeys.h"
#include "ui/dialogs/scanrangeedit.h"

#include <utility>

namespace velloq {

// Settings and editor are held by reference, so both must outlive the list.
ScanRangeList::ScanRangeList(OXnetworking& networkingSettings, std::function<std::string()> readLocalIPaddress,
                             scanRangeEditor& rangeEditor)
    : networking(networkingSettings)
    , localIPaddress(std::move(readLocalIPaddress))
    , editor(rangeEditor)
{
}

void ScanRangeList::init(const std::string& ranges, std::int32_t timeout, std::int32_t maxConnections)
{
    rows.clear();
    selected = -1;
    if (const listRef parsed = networking.getIPscanningRanges(ranges)) {
        for (int i = 0; i < parsed->len(); ++i)
            rows.push_back(parsed->get(i).objectAs<IPscanRange>());
    }
    timeoutText = std::to_string(timeout);
    maxConnectionsText = std::to_string(maxConnections);
    tellChanged();
}

const IPscanRangeRef& ScanRangeList::rangeAt(std::int32_t row) const
{
    // The -1 of an empty selection is refused here too. The reference handed out points into rows
    // and lasts only until rows are added or removed.
    if (row < 0 || row >= rowCount())
        throw OutOfBoundsException("no scan range in row " + std::to_string(row) + " of " + std::to_string(rowCount()));
    return rows[static_cast<std::size_t>(row)];
}

bool ScanRangeList::rowActive(std::int32_t row) const
{
    return rangeAt(row)->active;
}

void ScanRangeList::setRowActive(std::int32_t row, bool active)
{
    rangeAt(row)->active = active;
    tellChanged();
}

std::string ScanRangeList::rowAddress(std::int32_t row) const
{
    return makeAddress(*rangeAt(row));
}

std::string ScanRangeList::rowComment(std::int32_t row) const
{
    return rangeAt(row)->userComment;
}

void ScanRangeList::setSelectedRow(std::int32_t row)
{
    selected = row >= 0 && row < rowCount() ? row : -1;
    tellChanged();
}

bool ScanRangeList::okEnabled() const
{
    return timeout() > 0 && maxConnections() > 0;
}

void ScanRangeList::new_but_Action()
{
    auto range = std::make_shared<IPscanRange>();
    range->port = networking.get(settingKey::listenPort).integerValue();
    range->active = true;
    const std::string localIP = localIPaddress ? localIPaddress() : std::string();
    if (localIP.empty() || localIP == "127.0.0.1")
        range->prefix = "192.168.1.";
    else if (const std::size_t lastDot = localIP.rfind('.'); lastDot != std::string::npos)
        range->prefix = localIP.substr(0, lastDot + 1);
    else
        range->prefix = localIP;
    range->ipstart = 1;
    range->ipend = 1;
    // No address is barred for a new range, since one already listed leads to a replacement below.
    // On a cancel the new range is dropped and the rows stay untouched.
    if (!editor.editRange(*range, {}))
        return;
    const std::string address = makeAddress(*range);
    // Only the first match is replaced, in its place, so order and selection stay as they are.
    for (auto& row : rows) {
        if (makeAddress(*row) == address) {
            row = range;
            tellChanged();
            return;
        }
    }
    rows.push_back(range);
    tellChanged();
}

void ScanRangeList::edit(std::int32_t row)
{
    betaStuff::reporting("edit", [&] {
        if (row < 0 || row >= rowCount())
            return;
        // The range may keep its own text even when another row shares it
        // (the stored text held both); it may not take another row's.
        const std::string ownAddress = rowAddress(row);
        std::set<std::string> otherAddresses;
        for (std::int32_t other = 0; other < rowCount(); ++other) {
            if (rowAddress(other) != ownAddress)
                otherAddresses.insert(rowAddress(other));
        }
        // The editor works on the row's own object, so a confirmed edit needs no storing, only the
        // notice.
        if (editor.editRange(*rangeAt(row), otherAddresses))
            tellChanged();
    });
}

void ScanRangeList::delete_but_Action()
{
    if (selected < 0)
        return;
    rows.erase(rows.begin() + selected);
    // Cleared before the notice, because the old index may now mean the next row or lie past the
    // end.
    selected = -1;
    tellChanged();
}

std::string ScanRangeList::rangeText() const
{
    std::string text;
    for (const auto& row : rows) {
        if (!text.empty())
            text += ",";
        text += row->serialize();
    }
    return text;
}

std::int32_t ScanRangeList::timeout() const
{
    return fieldNumber(timeoutText);
}

std::int32_t ScanRangeList::maxConnections() const
{
    return fieldNumber(maxConnectionsText);
}

void ScanRangeList::tellChanged()
{
    // The callback is optional; calling an empty std::function would throw.
    if (changed)
        changed();
}

} // namespace velloq
