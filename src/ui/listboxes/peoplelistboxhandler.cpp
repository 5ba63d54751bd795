/*
 * Copies the node's people into list box rows and answers questions from those rows. make()
 * registers the handler and fills the box; after that a list refresh replaces all rows through
 * rebuild(), while a status change edits one row in place. The box holds the working state: names
 * are read back from the cell text, statuses from the cell tag and the selection from the rows
 * themselves. Row numbers therefore hold only until the next rebuild, and lookups start from a
 * name. cleanup() ends the registration.
 */
#include "ui/listboxes/peoplelistboxhandler.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "destinations/windowpeople.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <algorithm>
#include <set>
#include <vector>

namespace velloq {

namespace {

// The ";"-separated names, folded; the piece after the last ";" counts,
// even when empty.
std::set<std::string> foldedNames(const std::string& names)
{
    // "Ann;Bob;" gives three entries, the folded "ann" and "bob" and an empty one; an empty text
    // gives just the empty one. The set makes repeated names harmless.
    std::set<std::string> folded;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = names.find(';', start);
        folded.insert(text::fold(names.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos)
            return folded;
        start = end + 1;
    }
}

} // namespace

QZdestsListBoxHandler::QZdestsListBoxHandler(destsListBox& listBox, WindowPeople& localNode,
                                             destStatusPictures& pictures)
    : theList(listBox)
    , node(localNode)
    , pictures_(pictures)
{
}

std::shared_ptr<QZdestsListBoxHandler> QZdestsListBoxHandler::make(destsListBox& listBox, WindowPeople& node,
                                                                   destStatusPictures& pictures, bool showOnOff,
                                                                   bool sortByLastName)
{
    // The constructor is protected, which rules out std::make_shared here. The handler has to be
    // owned by a shared_ptr, because cleanup() calls shared_from_this().
    std::shared_ptr<QZdestsListBoxHandler> handler(new QZdestsListBoxHandler(listBox, node, pictures));
    const std::shared_ptr<const KnownPeople> people = handler->destinations();
    node.watch(handler);
    // Both settings are in place before the first rebuild, which reads them for the order and the
    // pictures.
    handler->showOnOff = showOnOff;
    handler->sortByLastName = sortByLastName;
    handler->rebuild(*people);
    return handler;
}

void QZdestsListBoxHandler::destinationStatusRefresh(QZdestinationList& list, const std::string&)
{
    rebuild(list);
}

void QZdestsListBoxHandler::rebuild(const KnownPeople& list)
{
    // The list is read first, yielding after each name, and the rows are
    // then replaced in one go from what the records hold at that moment.
    // A refresh that starts during one of the yields (another thread
    // changed the list) supersedes this one, which then leaves the rows
    // to it instead of writing what it read before the change.
    const std::uint64_t pass = ++refreshes_;
    // A snapshot of the names in display order; the records are looked up one by one below, with a
    // yield after each.
    const std::vector<std::string> names = getSortedDestinationList(list, {.byLastName = sortByLastName});
    std::vector<std::pair<std::string, QZdestinationConstRef>> known;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A name whose record is gone by its turn gets no row but still uses up its number: if the
        // second of three has none, the third keeps index 2.
        if (QZdestinationConstRef record = list.record(names[i])) {
            // Hidden people count: the index is the place among all sorted names.
            record->index = static_cast<std::int32_t>(i);
            known.emplace_back(names[i], std::move(record));
        }
        yieldToOtherThreads();
    }
    // If pass 1 is waiting in a yield when pass 2 begins, refreshes_ becomes 2; pass 1 then finds
    // 1 != 2 and leaves without touching the rows. The check stands before the first change to the
    // box, so an overtaken pass cannot leave it half filled.
    if (pass != refreshes_)
        return;

    // Selection and scroll position must be saved before deleteAllRows(), which drops the one with
    // the rows and sets the other to 0. Folded names are kept instead of row numbers, since the
    // new order may move a person.
    std::set<std::string> wasSelected;
    for (std::int32_t row = 0; row < theList.rowCount(); ++row) {
        if (theList.selected(row))
            wasSelected.insert(text::fold(theList.cell(row, kColumnUser)));
    }
    const std::int32_t scrolledTo = theList.scrollPosition();
    theList.deleteAllRows();
    for (const auto& [name, record] : known) {
        // Read after the yields, so somebody hidden in the meantime gets no row.
        if (!record->getData("h").empty())
            continue;
        const std::string status = record->getStatus();
        theList.addRow(name);
        const std::int32_t row = theList.rowCount() - 1;
        setRowData(*record, row);
        if (showOnOff)
            theList.setRowPicture(row, getAvailableIcon(status));
        // The tag is set even when no pictures are shown, because setShowOnOff() later picks the
        // pictures from it.
        theList.setCellTag(row, kColumnUser, status);
        if (wasSelected.count(text::fold(name)))
            theList.setSelected(row, true);
    }
    // The list may have become shorter: a position of 8 with 5 rows left becomes 4, and with no
    // rows it becomes 0.
    theList.setScrollPosition(std::clamp(scrolledTo, 0, std::max(theList.rowCount() - 1, 0)));
}

void QZdestsListBoxHandler::destinationStatusChanged(const std::string& name, const std::string& status)
{
    const std::int32_t row = getDestRow(name);
    // Hidden people have no row, so their status changes end here; the next rebuild reads the
    // status from the record.
    if (row < 0)
        return;
    if (showOnOff)
        theList.setRowPicture(row, getAvailableIcon(status));
    theList.setCellTag(row, kColumnUser, status);
    // Told last, so that whoever listens finds the new tag and picture in the row.
    theList.doStatusChange();
}

std::shared_ptr<QImage> QZdestsListBoxHandler::getAvailableIcon(const std::string& status)
{
    std::shared_ptr<QImage> icon;
    if (status == "1")
        icon = pictures_.destOn();
    else if (status == "2")
        icon = pictures_.destOff();
    else if (status == "3")
        icon = pictures_.destDash();
    return icon;
}

std::int32_t QZdestsListBoxHandler::selectFirstRowOf(const std::string& name)
{
    const std::int32_t row = getDestRow(name);
    if (row >= 0)
        theList.setSelected(row, true);
    return row;
}

std::int32_t QZdestsListBoxHandler::selectDest(const std::string& name)
{
    std::int32_t found = 0;
    found = std::max(selectFirstRowOf(name), 0);
    const std::shared_ptr<const KnownPeople> people = destinations();
    const QZdestinationConstRef record = people->record(name);
    // A hidden person had no row for the first search to find, so the rows are rebuilt and the
    // name is looked up again. The rebuild keeps the earlier selections, and this one is added to
    // them.
    if (record && !record->getData("h").empty()) {
        node.setShown(name, true);
        rebuild(*people);
        selectFirstRowOf(name);
    }
    // Still the result of the first search: a person just shown again may now stand on row 3, yet
    // 0 is returned.
    return found;
}

std::int32_t QZdestsListBoxHandler::getDestRow(const std::string& name) const
{
    for (std::int32_t row = 0; row < theList.rowCount(); ++row) {
        if (text::equalsIgnoringCase(theList.cell(row, kColumnUser), name))
            return row;
    }
    return -1;
}

std::int32_t QZdestsListBoxHandler::getDestGuess(const std::string& prefix) const
{
    // The prefix is measured and each name cut with the same character helpers, so "jo" is
    // compared with the "Jo" of "John". An empty prefix matches the first row, if there is one.
    const std::size_t length = text::characterLength(prefix);
    for (std::int32_t row = 0; row < theList.rowCount(); ++row) {
        if (text::equalsIgnoringCase(text::characterSlice(theList.cell(row, kColumnUser), 0, length), prefix))
            return row;
    }
    return -1;
}

void QZdestsListBoxHandler::selectOnlyRow(std::int32_t row)
{
    // Checked before the loop, so a bad row number leaves the selection as it was.
    if (row < 0 || row >= theList.rowCount())
        throw OutOfBoundsException("no row " + std::to_string(row) + " to select");
    for (std::int32_t each = 0; each < theList.rowCount(); ++each) {
        if (each != row)
            theList.setSelected(each, false);
        else if (theList.cellTag(row, kColumnUser) == "1")
            theList.setSelected(row, true);
    }
}

void QZdestsListBoxHandler::clearAllSelections()
{
    for (std::int32_t row = 0; row < theList.rowCount(); ++row)
        theList.setSelected(row, false);
}

void QZdestsListBoxHandler::selectAllOnDestinations()
{
    // Each row is set either way, so the own name and rows with an empty tag lose a selection they
    // had. A status of "2" or "3" is selected just like "1".
    for (std::int32_t row = 0; row < theList.rowCount(); ++row)
        theList.setSelected(row,
                            !isOwnName(theList.cell(row, kColumnUser)) && !theList.cellTag(row, kColumnUser).empty());
}

void QZdestsListBoxHandler::setCurrentSelections(const std::string& names)
{
    // Names without a row are ignored, and rows not named are deselected.
    const std::set<std::string> wanted = foldedNames(names);
    for (std::int32_t row = 0; row < theList.rowCount(); ++row)
        theList.setSelected(row, wanted.count(text::fold(theList.cell(row, kColumnUser))) > 0);
}

void QZdestsListBoxHandler::selectDestsFromString(const std::string& names)
{
    setCurrentSelections(names);
}

std::string QZdestsListBoxHandler::getCurrentSelections()
{
    std::string joined;
    for (std::int32_t row = 0; row < theList.rowCount(); ++row) {
        if (!theList.selected(row))
            continue;
        if (!joined.empty())
            joined += ';';
        joined += theList.cell(row, kColumnUser);
    }
    return joined;
}

listRef QZdestsListBoxHandler::getCurrentSelectionsAsList(bool excludeSelf)
{
    auto names = std::make_shared<list>();
    for (std::int32_t row = 0; row < theList.rowCount(); ++row) {
        const std::string name = theList.cell(row, kColumnUser);
        if (theList.selected(row) && !(excludeSelf && isOwnName(name)))
            names->append(name);
    }
    return names;
}

std::int32_t QZdestsListBoxHandler::getCurrentSelectionCount()
{
    std::int32_t count = 0;
    for (std::int32_t row = 0; row < theList.rowCount(); ++row)
        count += theList.selected(row) ? 1 : 0;
    return count;
}

std::string QZdestsListBoxHandler::getAllDestinations(bool excludeSelf)
{
    std::string joined;
    // A flag instead of a test for an empty result, so an empty first name still gets its
    // separator: "" followed by "Ann" gives ";Ann".
    bool first = true;
    for (std::int32_t row = 0; row < theList.rowCount(); ++row) {
        const std::string name = theList.cell(row, kColumnUser);
        if (excludeSelf && isOwnName(name))
            continue;
        if (!first)
            joined += ';';
        joined += name;
        first = false;
    }
    return joined;
}

void QZdestsListBoxHandler::getDestAsList(listRef& names, std::int32_t row) const
{
    auto one = std::make_shared<list>();
    // An invalid row throws here, before names is replaced, so the caller keeps its old list.
    one->append(theList.cell(row, kColumnUser));
    names = std::move(one);
}

void QZdestsListBoxHandler::setShowOnOff(bool show)
{
    if (show == showOnOff)
        return;
    showOnOff = show;
    // The statuses come from the cell tags, so switching pictures needs neither the node nor a
    // rebuild.
    for (std::int32_t row = 0; row < theList.rowCount(); ++row)
        theList.setRowPicture(row, show ? getAvailableIcon(theList.cellTag(row, kColumnUser)) : nullptr);
}

void QZdestsListBoxHandler::setSortByLastName(bool byLastName)
{
    if (byLastName == sortByLastName)
        return;
    sortByLastName = byLastName;
    rebuild(*destinations());
}

void QZdestsListBoxHandler::setRowData(const QZdestination&, std::int32_t)
{
}

void QZdestsListBoxHandler::cleanup()
{
    // Needs a living shared_ptr to this handler, so it cannot be called from a destructor.
    node.leave(shared_from_this());
}

std::shared_ptr<const KnownPeople> QZdestsListBoxHandler::destinations() const
{
    auto people = node.known();
    if (!people)
        throw NilObjectException("the node has no destination list");
    return people;
}

bool QZdestsListBoxHandler::isOwnName(const std::string& name) const
{
    // The node is asked each time, so a changed own name counts from the next call.
    return text::equalsIgnoringCase(name, node.myname());
}

} // namespace velloq
