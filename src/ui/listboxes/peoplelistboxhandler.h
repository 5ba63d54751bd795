#pragma once
// Keeps one list box of people in step with the node's destination list: a
// row for every known person who is not hidden (data value "h" empty), in the
// list's sorted order, the name as the row's text and the status text ("1"
// available, "2" not, "3" a dash) as the tag of the name cell. The own name is
// listed like any other. A refresh of the list rebuilds every row and selects
// again the names that were selected; one person's status change touches that
// person's row alone.
//
// Names compare ignoring case, as the destination list's keys do. Names come
// from the network: they are row texts, which the list's widget draws as
// plain text.
#include "destinations/qzdestinationstatusclient.h"
#include "foundation/list.h"
#include "ui/listboxes/selectablelistbox.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velloq {

class KnownPeople;
class QZdestination;
class WindowPeople;

// The application's status pictures.
class destStatusPictures {
public:
    virtual ~destStatusPictures() = default;
    virtual std::shared_ptr<QImage> destOn() = 0;
    virtual std::shared_ptr<QImage> destOff() = 0;
    virtual std::shared_ptr<QImage> destDash() = 0;
};

class QZdestsListBoxHandler : public QZdestinationStatusClient,
                              public std::enable_shared_from_this<QZdestsListBoxHandler> {
public:
    // Registers the handler with the node's destination list and fills the
    // list box. A node without a destination list is reported, and the
    // handler is given back unregistered with no rows. The list box and the
    // pictures outlive the handler's registration.
    static std::shared_ptr<QZdestsListBoxHandler>
    make(destsListBox& listBox, WindowPeople& node, destStatusPictures& pictures, bool showOnOff, bool sortByLastName);

    void destinationStatusChanged(const std::string& name, const std::string& status) override;
    // name is not used: every refresh rebuilds all rows from list.
    void destinationStatusRefresh(QZdestinationList& list, const std::string& name) override;

    // destOn for "1", destOff for "2", destDash for "3", nullptr otherwise.
    std::shared_ptr<QImage> getAvailableIcon(const std::string& status);

    // Selects the first row of the name, others unchanged; a hidden person is
    // shown again (in memory, the list file is not written) and selected in
    // addition. The row the first search found; 0 when it found none.
    std::int32_t selectDest(const std::string& name);
    // The first row of the name, -1 when no row shows it.
    std::int32_t getDestRow(const std::string& name) const;
    // The first row whose name begins with prefix; -1 when none does.
    std::int32_t getDestGuess(const std::string& prefix) const;

    // Selects row when its status is "1" (leaves it as it is otherwise) and
    // deselects every other row; row must be a row of the list box.
    void selectOnlyRow(std::int32_t row);
    void clearAllSelections();
    // Every row but the own name's, when its status tag is not empty.
    void selectAllOnDestinations();
    // Selects exactly the rows whose names the ";"-separated text holds.
    void setCurrentSelections(const std::string& names);
    void selectDestsFromString(const std::string& names);
    // The selected names from the top, joined by ";".
    std::string getCurrentSelections();
    listRef getCurrentSelectionsAsList(bool excludeSelf);
    std::int32_t getCurrentSelectionCount();
    // Every row's name from the top, joined by ";".
    std::string getAllDestinations(bool excludeSelf);
    // A new list holding the one name of row.
    void getDestAsList(listRef& names, std::int32_t row) const;
    // What the list says of the person on row beyond the name: that the
    // person holds another network password; empty otherwise.
    std::string rowNote(std::int32_t row) const;

    // Shows or clears the rows' status pictures; the rows are not rebuilt.
    void setShowOnOff(bool show);
    // Rebuilds the rows in the new order when the order changes.
    void setSortByLastName(bool byLastName);
    // Called for every row a rebuild adds; nothing here.
    virtual void setRowData(const QZdestination& destination, std::int32_t row);
    // Leaves the destination list's status clients.
    void cleanup();

    destsListBox& theList;
    WindowPeople& node;
    bool showOnOff = false;
    bool sortByLastName = false;
    static constexpr std::int32_t kColumnUser = 0;

protected:
    QZdestsListBoxHandler(destsListBox& listBox, WindowPeople& localNode, destStatusPictures& pictures);

private:
    // Selects the first row of the name, others unchanged; that row, -1 when none.
    std::int32_t selectFirstRowOf(const std::string& name);
    // The node's people, held while a walk yields; NilObjectException when
    // it has none.
    std::shared_ptr<const KnownPeople> destinations() const;
    // Rebuilds every row from the people as they are now.
    void rebuild(const KnownPeople& people);
    bool isOwnName(const std::string& name) const;

    destStatusPictures& pictures_;
    // Refreshes begun, so that one overtaken during its yields leaves the rows alone.
    std::uint64_t refreshes_ = 0;
};

} // namespace velloq
