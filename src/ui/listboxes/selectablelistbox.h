#pragma once
// List boxes whose rows the program fills: each row holds a text and a tag
// per cell, a picture and its selected state. The rows live here, apart from
// the widgets, so that what fills and selects them runs without a screen;
// the widget that shows a list box redraws through `changed`.
//
// ListBoxSelectAllable answers the Edit menu's Select All while it has the
// focus; destsListBox, the main window's list of people, turns Select All and
// its handler's status changes into events of its own for its owner.
#include "app/menucommands.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class ListBoxSelectAllable {
public:
    explicit ListBoxSelectAllable(std::int32_t columnCount = 1);
    virtual ~ListBoxSelectAllable() = default;
    ListBoxSelectAllable(const ListBoxSelectAllable&) = delete;
    ListBoxSelectAllable& operator=(const ListBoxSelectAllable&) = delete;

    std::int32_t rowCount() const { return static_cast<std::int32_t>(rows_.size()); }
    std::int32_t columnCount() const { return columnCount_; }
    // Appends an unselected row with text in its first cell and no tags.
    void addRow(const std::string& text);
    void deleteAllRows();

    // Row and column outside the list raise OutOfBoundsException.
    std::string cell(std::int32_t row, std::int32_t column) const;
    std::string cellTag(std::int32_t row, std::int32_t column) const;
    void setCellTag(std::int32_t row, std::int32_t column, const std::string& tag);
    // nullptr: the row shows no picture.
    std::shared_ptr<QImage> rowPicture(std::int32_t row) const;
    void setRowPicture(std::int32_t row, std::shared_ptr<QImage> picture);
    bool selected(std::int32_t row) const;
    void setSelected(std::int32_t row, bool selected);

    // The index of the first visible row; the widget keeps it.
    std::int32_t scrollPosition() const { return scrollPosition_; }
    void setScrollPosition(std::int32_t row);

    // When set, Select All stays disabled while this list box has the focus.
    bool ignoreSelectAll = false;
    // Asked while the list box has the focus, before a menu shows.
    void enableMenuItems(menuItemStates& items) const;
    // The Edit menu's Select All, chosen while the list box has the focus:
    // selects every row. False: the command is left to go on.
    virtual bool EditSelectAll();

    // Told after every change of rows, texts, tags, pictures or selection.
    std::function<void()> changed;

protected:
    void tellChanged() const;

private:
    struct Row {
        std::vector<std::string> texts;
        std::vector<std::string> tags;
        std::shared_ptr<QImage> picture;
        bool selected = false;
    };
    Row& rowAt(std::int32_t row);
    const Row& rowAt(std::int32_t row) const;
    void checkColumn(std::int32_t column) const;

    std::int32_t columnCount_;
    std::int32_t scrollPosition_ = 0;
    std::vector<Row> rows_;
};

class destsListBox : public ListBoxSelectAllable {
public:
    // Select All selects nothing here: it raises doSelectAll.
    bool EditSelectAll() override;
    // Raises statusChange: the handler has changed one row's status.
    void doStatusChange();
    // Raises verifiedSingleClick with the row.
    void doSingleClick(std::int32_t row);

    // The events for the owner; one the owner leaves unset is not raised.
    std::function<void(std::int32_t row)> verifiedSingleClick;
    std::function<void()> statusChange;
    std::function<void()> doSelectAll;
};

} // namespace velloq
