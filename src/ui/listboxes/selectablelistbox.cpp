/*
 * Holds the rows of a list box as plain data, each with texts and tags per column, a picture and a
 * selected flag, and calls the changed hook after a change so that a view can follow. Access to a
 * row goes through rowAt(), and cell access also through checkColumn(); both throw
 * OutOfBoundsException on a bad number. destsListBox adds hooks through which its owner handles
 * select-all, status changes and clicks. An unset hook is skipped.
 */
#include "ui/listboxes/selectablelistbox.h"

#include "platform/exceptions.h"
#include "platform/threads.h"

namespace velloq {

ListBoxSelectAllable::ListBoxSelectAllable(std::int32_t columnCount)
    : columnCount_(columnCount < 1 ? 1 : columnCount)
{
}

void ListBoxSelectAllable::addRow(const std::string& text)
{
    Row row;
    // Texts and tags get one entry per column, which is what lets checkColumn() vouch for an index
    // into either.
    row.texts.resize(static_cast<std::size_t>(columnCount_));
    row.tags.resize(static_cast<std::size_t>(columnCount_));
    row.texts[0] = text;
    rows_.push_back(std::move(row));
    tellChanged();
}

void ListBoxSelectAllable::deleteAllRows()
{
    rows_.clear();
    scrollPosition_ = 0;
    tellChanged();
}

void ListBoxSelectAllable::setScrollPosition(std::int32_t row)
{
    if (row == scrollPosition_)
        return;
    scrollPosition_ = row;
    tellChanged();
}

std::string ListBoxSelectAllable::cell(std::int32_t row, std::int32_t column) const
{
    checkColumn(column);
    return rowAt(row).texts[static_cast<std::size_t>(column)];
}

std::string ListBoxSelectAllable::cellTag(std::int32_t row, std::int32_t column) const
{
    checkColumn(column);
    return rowAt(row).tags[static_cast<std::size_t>(column)];
}

void ListBoxSelectAllable::setCellTag(std::int32_t row, std::int32_t column, const std::string& tag)
{
    checkColumn(column);
    rowAt(row).tags[static_cast<std::size_t>(column)] = tag;
    tellChanged();
}

std::shared_ptr<QImage> ListBoxSelectAllable::rowPicture(std::int32_t row) const
{
    return rowAt(row).picture;
}

void ListBoxSelectAllable::setRowPicture(std::int32_t row, std::shared_ptr<QImage> picture)
{
    rowAt(row).picture = std::move(picture);
    tellChanged();
}

bool ListBoxSelectAllable::selected(std::int32_t row) const
{
    return rowAt(row).selected;
}

void ListBoxSelectAllable::setSelected(std::int32_t row, bool selected)
{
    Row& target = rowAt(row);
    // An unchanged flag sends no notice, so loops that set each row, such as clearing a selection,
    // report just the rows that really change.
    if (target.selected == selected)
        return;
    target.selected = selected;
    tellChanged();
}

void ListBoxSelectAllable::enableMenuItems(menuItemStates& items) const
{
    items.enable("EditSelectAll", !ignoreSelectAll && rowCount() > 0);
}

bool ListBoxSelectAllable::EditSelectAll()
{
    // rowCount() is read again after each yield, because other code may have removed rows
    // meanwhile and setSelected() would throw on a missing one.
    for (std::int32_t row = 0; row < rowCount(); ++row) {
        setSelected(row, true);
        yieldToOtherThreads();
    }
    return false;
}

void ListBoxSelectAllable::tellChanged() const
{
    if (changed)
        changed();
}

ListBoxSelectAllable::Row& ListBoxSelectAllable::rowAt(std::int32_t row)
{
    // Reuses the const version's range check. Casting const away is sound because this overload is
    // only reached through a non-const box.
    return const_cast<Row&>(static_cast<const ListBoxSelectAllable&>(*this).rowAt(row));
}

const ListBoxSelectAllable::Row& ListBoxSelectAllable::rowAt(std::int32_t row) const
{
    // In an empty box each row number fails, and asking for row 0 reports "outside 0 to -1".
    if (row < 0 || row >= rowCount())
        throw OutOfBoundsException("list box row " + std::to_string(row) + " outside 0 to "
                                   + std::to_string(rowCount() - 1));
    return rows_[static_cast<std::size_t>(row)];
}

void ListBoxSelectAllable::checkColumn(std::int32_t column) const
{
    if (column < 0 || column >= columnCount_)
        throw OutOfBoundsException("list box column " + std::to_string(column) + " outside 0 to "
                                   + std::to_string(columnCount_ - 1));
}

// Replaces the row-by-row selection of the base class entirely: what gets selected is up to the
// doSelectAll hook, and without one the command changes nothing.
bool destsListBox::EditSelectAll()
{
    if (doSelectAll)
        doSelectAll();
    return false;
}

void destsListBox::doStatusChange()
{
    if (statusChange)
        statusChange();
}

void destsListBox::doSingleClick(std::int32_t row)
{
    if (verifiedSingleClick)
        verifiedSingleClick(row);
}

} // namespace velloq
