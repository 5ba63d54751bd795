// The notes the list of people gives on a person beyond the name.
#include "ui/listboxes/peoplelistboxhandler.h"

#include "destinations/qzdestinationlist.h"
#include "destinations/qznodepeople.h"

namespace velloq {

std::string QZdestsListBoxHandler::rowNote(std::int32_t row) const
{
    if (row < 0 || row >= theList.rowCount() || !node.destinations())
        return {};
    const std::string name = theList.cell(row, kColumnUser);
    return node.destinations()->otherPasswordMarks().usesOtherPassword(name) ? "uses another network password"
                                                                             : std::string();
}

} // namespace velloq
