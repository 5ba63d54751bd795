// The notes the list of people gives on a person beyond the name.
#include "ui/listboxes/peoplelistboxhandler.h"

#include "destinations/windowpeople.h"

namespace velloq {

std::string QZdestsListBoxHandler::rowNote(std::int32_t row) const
{
    if (row < 0 || row >= theList.rowCount())
        return {};
    return node.usesOtherPassword(theList.cell(row, kColumnUser)) ? "uses another network password" : std::string();
}

} // namespace velloq
