/*
 * Connects the tree of people, the Delete button and the sort box to the model. Clicks change the
 * model; where its rows change, showModel rebuilds the whole tree from them with signals blocked,
 * so that showing is not taken for a click. Tree row i stands for model row i, which is how ticks
 * and selections find their person, so the tree must be rebuilt whenever the model's rows are.
 */
#include "ui/preferences/userstab.h"

#include "platform/text.h"
#include "settings/settingkeys.h"
#include "ui/preferences/preferencesform.h"

#include <QHeaderView>
#include <QSignalBlocker>

#include <algorithm>

namespace velloq {
namespace {

bool sortLast(hash& prefs)
{
    const Variant value = prefs.get(settingKey::sortlast);
    return !value.isNil() && value.booleanValue();
}

} // namespace

// The model is initialised before the member services, as it is declared first, so the announcer
// binds to the object in parts and not to the member.
usersTabPage::usersTabPage(const preferencesTabParts& parts)
    : model(parts.edits, [&services = parts.services](const listRef& names) { services.announceDeletions(names); })
    , form(parts.form.users)
    , services(parts.services)
{
    // The user may narrow the name column to 100 pixels and the status column to 80, no further.
    QObject::connect(form.users->header(), &QHeaderView::sectionResized, [this](int column, int, int width) {
        // The version and server columns have no minimum, so they can stay at width 0. Resizing
        // here raises the signal once more, but then the width equals the minimum and the handler
        // stops.
        const int narrowest = column == 0 ? 100 : column == 1 ? 80 : 0;
        if (width < narrowest)
            form.users->header()->resizeSection(column, narrowest);
    });
    QObject::connect(form.users, &QTreeWidget::itemChanged, [this](QTreeWidgetItem* item, int column) {
        // Only column 0 carries the box; changes of the other columns say nothing about whether a
        // person is shown.
        if (column == 0)
            model.setShown(form.users->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
    });
    QObject::connect(form.users, &QTreeWidget::itemSelectionChanged, [this] { enableUsersButtons(); });
    QObject::connect(form.deleteUsers_but, &QPushButton::clicked, [this] { deleteSelected(); });
    QObject::connect(form.sortDests_chk, &QCheckBox::toggled, [this](bool on) {
        model.setSortByLastName(on);
        showModel();
    });
}

void usersTabPage::load(hash& prefs, hash&, hash&)
{
    model.load(services.node(), sortLast(prefs), false);
    showModel();
}

void usersTabPage::resetToFactory(hash& prefsDefaults, hash&)
{
    model.load(services.node(), sortLast(prefsDefaults), true);
    showModel();
}

bool usersTabPage::hiddenKey(char32_t key)
{
    // 20 is the control character that Ctrl makes of T, so the key is recognised whether it
    // arrives as a letter or as a control code.
    if (key != U't' && key != U'T' && key != 20)
        return false;
    model.widenColumns();
    // A width of 0 means that the model has not asked for the column, which then keeps its present
    // width.
    if (model.versionWidth)
        form.users->setColumnWidth(2, model.versionWidth);
    if (model.serverWidth)
        form.users->setColumnWidth(3, model.serverWidth);
    showModel();
    return true;
}

void usersTabPage::deleteSelected()
{
    // Row numbers are stale once rows have been erased, so the refused people are selected again
    // by name.
    const std::vector<std::string> refused = model.deleteSelected(selectedRows());
    // The refused rows stay, still selected.
    showModel(refused);
}

void usersTabPage::showModel(const std::vector<std::string>& selectedNames)
{
    {
        const QSignalBlocker quiet(form.sortDests_chk);
        form.sortDests_chk->setChecked(model.sortByLastName);
    }
    QTreeWidget& list = *form.users;
    {
        // Unblocked, each setCheckState would come back through itemChanged as a click. Selection
        // changes are silenced too, which is why the Delete button is updated by hand at the end.
        const QSignalBlocker quiet(&list);
        list.clear();
        for (const auto& person : model.rows) {
            auto* row = new QTreeWidgetItem(&list);
            // Item texts are plain text: names from the network are never markup.
            row->setText(0, QString::fromStdString(person.shownName));
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            row->setCheckState(0, person.shown ? Qt::Checked : Qt::Unchecked);
            row->setText(1, QString::fromStdString(person.status));
            row->setText(2, QString::fromStdString(person.version));
            row->setText(3, QString::fromStdString(person.server));
            const bool selected = std::any_of(selectedNames.begin(), selectedNames.end(), [&](const std::string& n) {
                return text::equalsIgnoringCase(n, person.name);
            });
            row->setSelected(selected);
        }
    }
    enableUsersButtons();
}

void usersTabPage::enableUsersButtons()
{
    form.deleteUsers_but->setEnabled(model.deleteEnabled(selectedRows()));
}

std::vector<int> usersTabPage::selectedRows() const
{
    std::vector<int> rows;
    for (int i = 0; i < form.users->topLevelItemCount(); ++i)
        if (form.users->topLevelItem(i)->isSelected())
            rows.push_back(i);
    return rows;
}

} // namespace velloq
