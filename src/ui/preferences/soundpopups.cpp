/*
 * Fills the sound pop-ups and keeps their placeholder row in step with the selection. The sound
 * table adds its names through an adapter around the Qt combo box; setSoundPopUp may then insert
 * the placeholder, and setSound takes it away. No flag records the placeholder: the text of row 0
 * tells whether it stands.
 */
#include "ui/preferences/soundpopups.h"

#include "app/sounds.h"
#include "platform/text.h"
#include "ui/preferences/preferencesform.h"

#include <QFontMetrics>
#include <QSignalBlocker>

namespace velloq::soundPopups {
namespace {

class comboRows : public popupMenuControl {
public:
    explicit comboRows(QComboBox& menu)
        : menu_(menu)
    {
    }
    void addRow(const std::string& text) override { menu_.addItem(QString::fromStdString(text)); }
    void setListIndex(int index) override { menu_.setCurrentIndex(index); }

private:
    QComboBox& menu_;
};

bool showsPlaceholder(const QComboBox& menu)
{
    return menu.count() > 0 && menu.itemText(0) == QLatin1String(unknownSound);
}

} // namespace

void fillSoundMenu(QComboBox& menu, sounds& table)
{
    // Appending the first row selects it in Qt; the menu starts with none,
    // and filling it is no choice of the user's.
    const QSignalBlocker quiet(menu);
    comboRows rows(menu);
    table.fillSoundMenu(rows, "");
    menu.setCurrentIndex(-1);
}

void setSoundPopUp(QComboBox& menu, const std::string& name)
{
    {
        // The old placeholder goes before the search, so a second one cannot pile up. The blocker
        // ends with this scope, so selecting a matching row below can still raise a change.
        const QSignalBlocker quiet(menu);
        if (showsPlaceholder(menu))
            menu.removeItem(0);
    }
    for (int row = 0; row < menu.count(); ++row)
        if (text::equalsIgnoringCase(menu.itemText(row).toStdString(), name)) {
            menu.setCurrentIndex(row);
            return;
        }
    const QSignalBlocker quiet(menu);
    menu.insertItem(0, QString::fromUtf8(unknownSound));
    menu.setCurrentIndex(0);
}

void setSound(QComboBox& menu, std::int32_t volume, sounds* table, bool silent)
{
    if (!silent && table)
        table->playNamedSound(menu.currentText().toStdString(), volume);
    if (!showsPlaceholder(menu))
        return;
    const QSignalBlocker quiet(menu);
    const int chosen = menu.currentIndex();
    menu.removeItem(0);
    // Rows move up by one once row 0 is gone: a choice of row 3 becomes row 2, and a placeholder
    // still selected gives -1, no selection.
    menu.setCurrentIndex(chosen - 1);
}

void setCheckBoxPopupCombo(preferencesForm& form, QCheckBox& box, QComboBox& menu)
{
    QRect boxPlace = form.designedPlace(&box);
    boxPlace.setWidth(QFontMetrics(box.font()).horizontalAdvance(box.text()) + 20);
    form.setDesignedPlace(&box, boxPlace);
    QRect menuPlace = form.designedPlace(&menu);
    // With the box at left 54 and a caption 150 pixels wide, the box becomes 170 wide and the
    // pop-up starts at 54 + 170 + 10 = 234.
    menuPlace.setLeft(boxPlace.left() + boxPlace.width() + 10);
    form.setDesignedPlace(&menu, menuPlace);
}

} // namespace velloq::soundPopups
