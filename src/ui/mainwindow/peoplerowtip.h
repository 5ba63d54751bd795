#pragma once
// What the pointer resting on a row of the people list tells: a line for each
// thing worth saying about the row's person, and no tooltip when there is
// none. Each reason is a field here and a line of lines().
#include <QString>

#include <string>
#include <vector>

namespace velloq {

struct peopleRowTip {
    // The row's whole name when the list shows it cut short; empty otherwise.
    std::string cutName;
    // What the list knows of the person beyond the name ("uses another
    // network password"); empty for nothing.
    std::string note;

    std::vector<std::string> lines() const;
    // The lines as the tooltip shows them: names come from the network and
    // are shown as they are, never taken for markup. Empty for no tooltip.
    QString text() const;
};

} // namespace velloq
