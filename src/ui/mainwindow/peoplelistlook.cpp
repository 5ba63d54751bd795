/*
 * Colours the rows of the list and lets the selection follow the pointer: the row under it becomes
 * the only one selected, and textColor reads that selection back to turn an on-line name white.
 * Whether a person is on-line comes from the tag of the user cell, and the pulse is looked up by
 * the name in it.
 */
#include "ui/mainwindow/peoplelistlook.h"

namespace velloq {

peopleListLook::peopleListLook(destsListBox& list, QZdestsListBoxHandler& handler, const pulsingNames& pulses)
    : list_(list)
    , handler_(handler)
    , pulses_(pulses)
{
}

void peopleListLook::dests_lb_Open()
{
    list_.ignoreSelectAll = true;
}

Color peopleListLook::rowBackground(std::int32_t row)
{
    return row % 2 == 1 ? Color{0xE2, 0xED, 0xFF} : Color{0xFF, 0xFF, 0xFF};
}

Color peopleListLook::textColor(std::int32_t row) const
{
    const std::string name = list_.cell(row, QZdestsListBoxHandler::kColumnUser);
    const bool onLine = list_.cellTag(row, QZdestsListBoxHandler::kColumnUser) == "1";
    // Mail waiting for somebody off-line leaves their name grey: the window's
    // "Waiting" says that it waits.
    if (onLine && pulses_.isPulsing(name))
        return pulses_.myPulseTimer.getColor();
    // Tested after the pulse, so a name that pulses keeps its pulse colour under the pointer.
    if (onLine && list_.selected(row))
        return Color{0xFF, 0xFF, 0xFF};
    return onLine ? onLineUsersColor : offLineUsersColor;
}

std::int32_t peopleListLook::rowAt(std::int32_t y) const
{
    // Scrolled to row 3 with rows 17 high, y = 40 gives 3 + 40 / 17 = 5. A height of 0 would
    // divide by zero, so it yields the first row in view.
    const std::int32_t row = list_.scrollPosition() + (userListRowHeight == 0 ? 0 : y / userListRowHeight);
    return row > list_.rowCount() - 1 ? -1 : row;
}

void peopleListLook::dests_lb_MouseMove(std::int32_t, std::int32_t y)
{
    userListRow = rowAt(y);
    if (userListRow == -1) {
        handler_.clearAllSelections();
        return;
    }
    handler_.selectOnlyRow(userListRow);
}

void peopleListLook::dests_lb_MouseExit()
{
    handler_.clearAllSelections();
}

void peopleListLook::dests_lb_MouseDown()
{
    if (releaseNotification)
        releaseNotification();
}

std::string peopleListLook::rowTip(std::int32_t row) const
{
    return handler_.rowNote(row);
}

} // namespace velloq
