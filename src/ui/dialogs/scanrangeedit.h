#pragma once
// The scan-range edit window apart from its widgets: the values its controls
// show for one range, the checks of its OK button and the range written back
// once they pass. The window is a thin shell over this; tests drive it
// without a screen.
#include "settings/ipscanrange.h"

#include <cstdint>
#include <set>
#include <string>

namespace velloq {

// The address text under which the list shows a range: the prefix and the
// first number, then "-" and the last number only when they differ
// (192.168.1.1-254, 192.168.1.7). Port and active flag are no part of it.
std::string makeAddress(const IPscanRange& range);

// A number field's text as a number: leading digits, 0 when there are none
// or when they do not fit 32 bits.
std::int32_t fieldNumber(const std::string& text);

class ScanRangeEdit {
public:
    // The fields whose text a refused OK selects for mending.
    enum class field { none, address, rangeEnd };

    // Fills the values from range. addressesInUse are the address texts of
    // the other rows of the list: an OK that would give the range one of
    // them is refused, so that no two rows share one text.
    explicit ScanRangeEdit(const IPscanRange& range, std::set<std::string> addressesInUse = {});

    // The controls' values, as filled from the range and changed by the user.
    bool active = false;
    std::string address;
    bool rangeOn = false;
    std::string rangeEnd;
    std::string comment;
    // The end field takes input only while the range is on.
    bool rangeEndEnabled() const { return rangeOn; }

    // OK: the address check, the range check and the check against the
    // other rows, in that order, each refusing with its alert; true when all
    // passed. The port is not checked: the window does not show it, so the
    // user could not mend it, and it is carried through unchanged.
    bool ok_but_Action();
    // The field to focus and select after a refused OK; none after one that
    // passed or before the first.
    field refusedField() const { return refused; }

    // Writes the accepted values into range, all fields but the port, which
    // keeps its value. Only after ok_but_Action answered true. With Range on
    // and an empty end field the range is a single address. A comma would
    // cut the comment where the ranges are stored one after the other, so
    // any that got past the comment field is left out.
    void writeTo(IPscanRange& range) const;

private:
    // The accepted address: its first three numbers with their dots, and
    // the fourth.
    std::string prefix;
    std::int32_t iPstart = 0;
    std::set<std::string> takenAddresses;
    field refused = field::none;
};

} // namespace velloq
