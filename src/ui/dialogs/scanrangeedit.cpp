/*
 * Holds a scan range as field values while it is edited and turns them back into a range.
 * ok_but_Action checks the values and sets prefix and iPstart; writeTo builds the range from these
 * two, so a caller needs a check that passed before using it.
 */
#include "ui/dialogs/scanrangeedit.h"

#include "discovery/iputilities.h"
#include "foundation/systemalerts.h"
#include "platform/variant.h"

#include <algorithm>
#include <utility>

namespace velloq {
namespace {

constexpr std::int32_t cautionAlert = 2;

} // namespace

std::string makeAddress(const IPscanRange& range)
{
    std::string address = range.prefix + std::to_string(range.ipstart);
    if (range.ipend != range.ipstart)
        address += "-" + std::to_string(range.ipend);
    return address;
}

std::int32_t fieldNumber(const std::string& text)
{
    return Variant(text).integerValue();
}

// addressesInUse is compared with the text of makeAddress, so it must have that form and leave out
// the edited range's own address, or saving it unchanged is refused.
ScanRangeEdit::ScanRangeEdit(const IPscanRange& range, std::set<std::string> addressesInUse)
    : active(range.active)
    , address(range.prefix + std::to_string(range.ipstart))
    , rangeOn(range.ipend != range.ipstart)
    , rangeEnd(std::to_string(range.ipend))
    , comment(range.userComment)
    , takenAddresses(std::move(addressesInUse))
{
}

bool ScanRangeEdit::ok_but_Action()
{
    // Set ahead of each check, so that an early return leaves the field that failed in refused.
    refused = field::address;
    if (!IPutilities::IPutilsValidateIPAddress(address, true))
        return false;
    refused = field::rangeEnd;
    std::string acceptedPrefix;
    std::int32_t acceptedStart = 0;
    if (!IPutilities::IPutilsValidateIPrange(address, rangeOn ? rangeEnd : std::string(), true, acceptedPrefix,
                                             acceptedStart))
        return false;
    // Stored before the search for duplicates, because writeTo reads them to build the address
    // compared there.
    prefix = acceptedPrefix;
    iPstart = acceptedStart;

    IPscanRange result;
    writeTo(result);
    const std::string resultAddress = makeAddress(result);
    if (takenAddresses.count(resultAddress) != 0) {
        refused = field::address;
        SystemAlerts::SystemAlert(cautionAlert, "Another range already has the address " + resultAddress,
                                  "Change that range in the list, or give this one another address.");
        return false;
    }
    refused = field::none;
    return true;
}

void ScanRangeEdit::writeTo(IPscanRange& range) const
{
    range.prefix = prefix;
    range.ipstart = iPstart;
    // With the range off or its end empty, the range is the single address iPstart.
    range.ipend = rangeOn && !rangeEnd.empty() ? fieldNumber(rangeEnd) : iPstart;
    range.active = active;
    range.userComment = comment;
    // Commas are taken out of the comment: "red, blue" is kept as "red blue".
    range.userComment.erase(std::remove(range.userComment.begin(), range.userComment.end(), ','),
                            range.userComment.end());
}

} // namespace velloq
