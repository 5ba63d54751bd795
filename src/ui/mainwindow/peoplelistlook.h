#pragma once
// How the main window's list of people looks and follows the pointer: rows
// striped white and pale blue, each name coloured by its reach (on-line,
// status "1", in the on-line colour, any other in the off-line colour),
// white while selected and on-line, and in the pulse colour while a send to
// the person runs. The highlight follows the pointer over on-line names only.
// The rows themselves are the people list-box handler's.
#include "platform/variant.h"
#include "ui/listboxes/peoplelistboxhandler.h"
#include "ui/listboxes/selectablelistbox.h"
#include "ui/mainwindow/pulsingnames.h"

#include <cstdint>
#include <functional>
#include <string>

namespace velloq {

class peopleListLook {
public:
    peopleListLook(destsListBox& list, QZdestsListBoxHandler& handler, const pulsingNames& pulses);

    // The list opens with its window: Select All stays disabled for it.
    void dests_lb_Open();
    // The background of row; rows below the last name are striped the same way.
    static Color rowBackground(std::int32_t row);
    // The colour of the name on row.
    Color textColor(std::int32_t row) const;
    // The row at y, relative to the list's top; -1 below the last row.
    std::int32_t rowAt(std::int32_t y) const;
    // The tip shown over row: what the list says of the person beyond the
    // name; empty when there is nothing to say.
    std::string rowTip(std::int32_t row) const;
    // The pointer moved to (x, y), relative to the list's top-left corner:
    // selects the on-line name under it, nothing elsewhere.
    void dests_lb_MouseMove(std::int32_t x, std::int32_t y);
    void dests_lb_MouseExit();
    // A press in the list ends the pending Dock mark.
    void dests_lb_MouseDown();

    // The row under the pointer as last computed; -1 below the last row.
    std::int32_t userListRow = -1;
    // The height of one row of text in the list's font; 0 counts every
    // position as the first visible row.
    std::int32_t userListRowHeight = 0;
    Color onLineUsersColor{0x00, 0x00, 0x00};
    Color offLineUsersColor{0xAA, 0xAA, 0xAA};
    // Drops the application's pending Dock notification, when there is one.
    std::function<void()> releaseNotification;

private:
    destsListBox& list_;
    QZdestsListBoxHandler& handler_;
    const pulsingNames& pulses_;
};

} // namespace velloq
