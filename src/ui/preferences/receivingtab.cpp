/*
 * Edits one receiving action, the one stored for files. loadFrom makes a working action from a
 * table and setReceivingState shows it in the controls; their handlers pass changes through
 * record, which puts that action into changes_pref and then updates its field. Opening the window
 * and Factory Defaults share this path, the first with recording off and the second with it on.
 * The save folder has no text control: its path is kept as a string and painted by hand.
 */
#include "ui/preferences/receivingtab.h"

#include "app/sounds.h"
#include "platform/exceptions.h"
#include "settings/autosavestate.h"
#include "settings/settingkeys.h"
#include "ui/preferences/preferencesform.h"
#include "ui/preferences/soundpopups.h"

#include <QPainter>

#include <filesystem>
#include <system_error>

namespace velloq {
namespace {

// Two paths name one folder when their canonical forms are the same, letter
// case counting: folders that differ only in case are different folders here.
bool sameFolder(const std::string& a, const std::string& b)
{
    // weakly_canonical also accepts a path whose last parts do not exist, so a missing folder can
    // be compared. On an error the plain strings decide, and two spellings of one folder then
    // count as different.
    std::error_code error;
    const std::filesystem::path ca = std::filesystem::weakly_canonical(a, error);
    if (error)
        return a == b;
    const std::filesystem::path cb = std::filesystem::weakly_canonical(b, error);
    if (error)
        return a == b;
    return ca == cb;
}

QString plainToolTip(const std::string& text)
{
    // The escaped text needs the rich-text wrapper: with it Qt shows an ampersand in a folder name
    // as itself rather than as its escape.
    return QStringLiteral("<qt>") + QString::fromStdString(text).toHtmlEscaped() + QStringLiteral("</qt>");
}

} // namespace

receivingTabPage::receivingTabPage(const preferencesTabParts& parts)
    : form_(parts.form.receiving)
    , edits_(parts.edits)
    , services_(parts.services)
{
    receivingControls& f = form_;
    f.receiveSound_chk->setToolTip(QStringLiteral("Check this option to select a sound to hear when files arrive."));
    f.alert_chk->setToolTip(QStringLiteral("Check this option to display an alert window listing received files.  "
                                           "You can quickly open or locate the files from this window."));
    f.icon_chk->setToolTip(
        QStringLiteral("Check this option to have Velloq!'s taskbar entry ask for your attention when files arrive."));

    QObject::connect(f.icon_chk, &QCheckBox::toggled, [this](bool on) { record("iconType", on); });
    QObject::connect(f.alert_chk, &QCheckBox::toggled, [this](bool on) { record("alert", on); });
    QObject::connect(f.receiveSound_chk, &QCheckBox::toggled, [this](bool on) {
        record("soundActiveType", on);
        setReceiveSoundsEnabled();
    });
    QObject::connect(f.receiveSound_pop, &QComboBox::currentIndexChanged, [this] {
        record("soundType", form_.receiveSound_pop->currentText().toStdString());
        if (!edits_.inSetup)
            previewSound();
    });
    QObject::connect(f.receiveVol_sldr, &QSlider::valueChanged, [this](int volume) {
        // Recorded before the preview, because previewSound takes the volume from the action and
        // not from the slider.
        record("soundVolumeType", static_cast<std::int32_t>(volume));
        if (!edits_.inSetup)
            previewSound();
    });
    QObject::connect(f.receivingState_pop, &QComboBox::currentIndexChanged, [this] {
        if (!edits_.inSetup)
            setReceivingState();
    });
    QObject::connect(f.autoSaveBrowse_but, &QPushButton::clicked, [this] { autoSaveBrowse_but_Action(); });
    f.autoSaveLocation_cnv->Paint = [this](QPainter& g) { autoSaveLocation_cnv_Paint(g); };
}

void receivingTabPage::load(hash& prefs, hash&, hash&)
{
    loadFrom(prefs);
}

void receivingTabPage::resetToFactory(hash& prefsDefaults, hash&)
{
    // A table with one key is enough for loadFrom. inSetup is clear during a reset, so a control
    // whose value changes runs its handler and records the default as an edit.
    aHash table;
    table.set(settingKey::File, prefsDefaults.get(settingKey::File));
    loadFrom(table);
}

void receivingTabPage::loadFrom(hash& table)
{
    const auto stored = table.get(settingKey::File).objectAs<FTreceivingAction>();
    if (!stored)
        throw IllegalCastException("the stored receiving action for files is not one");
    receivingActions_.clear();
    // Building a new action keeps the handlers from writing into the stored object before OK.
    receivingActions_.push_back(std::make_shared<FTreceivingAction>(stored));
    setReceivingState();
}

std::string receivingTabPage::getCurrentNotifyPref() const
{
    // The kind pop-up stays hidden on its first row, the files.
    return settingKey::File;
}

FTreceivingActionRef receivingTabPage::selectedAction() const
{
    // currentIndex is -1 with nothing selected, which max turns into row 0. loadFrom leaves one
    // action, so row 1 would throw, as would any row before the first load.
    const int row = std::max(0, form_.receivingState_pop->currentIndex());
    if (static_cast<std::size_t>(row) >= receivingActions_.size())
        throw OutOfBoundsException("no receiving action is being edited for row " + std::to_string(row));
    return receivingActions_[static_cast<std::size_t>(row)];
}

void receivingTabPage::setReceivingState()
{
    const FTreceivingActionRef action = selectedAction();
    form_.icon_chk->setChecked(action->icon);
    form_.alert_chk->setChecked(action->alert);
    // The sound before the Sound box, and the enable rule after both.
    soundPopups::setSoundPopUp(*form_.receiveSound_pop, action->sound);
    form_.receiveSound_chk->setChecked(action->soundActive);
    form_.receiveVol_sldr->setValue(action->volume);
    setReceiveSoundsEnabled();
    setAutoSaveLocation(action->myAutoSaveState ? action->myAutoSaveState->location : std::string());
}

FTreceivingActionRef receivingTabPage::receivingActionChanged()
{
    FTreceivingActionRef action = selectedAction();
    // The whole action goes under one key, so changing just the volume hands its other fields to
    // the settings as well; later edits set the same key again.
    edits_.changes_pref->set(getCurrentNotifyPref(), action);
    return action;
}

void receivingTabPage::record(const std::string& fieldKey, const Variant& value)
{
    if (edits_.inSetup)
        return;
    if (const FTreceivingActionRef action = receivingActionChanged())
        action->setNewValue(fieldKey, value);
}

void receivingTabPage::previewSound()
{
    const std::int32_t volume = selectedAction()->volume;
    soundPopups::setSound(*form_.receiveSound_pop, volume, services_.soundList(), edits_.inFactory);
}

void receivingTabPage::setReceiveSoundsEnabled()
{
    const bool on = form_.receiveSound_chk->isChecked();
    for (QWidget* control :
         std::initializer_list<QWidget*>{form_.receiveSound_pop, form_.receiveVol_sldr, form_.volume_lbl,
                                         form_.receiveVol1_lbl, form_.receiveVol2_lbl})
        control->setEnabled(on);
}

void receivingTabPage::autoSaveBrowse_but_Action()
{
    const std::optional<std::string> chosen = services_.chooseFolder(autoSaveLocationText_);
    // Cancelling or picking the present folder returns before anything is recorded, so neither
    // counts as an unsaved change.
    if (!chosen || sameFolder(*chosen, autoSaveLocationText_))
        return;
    setAutoSaveLocation(*chosen);
    auto state = std::make_shared<autoSaveState>(*chosen);
    if (const FTreceivingActionRef action = receivingActionChanged())
        action->setNewValue("autoSaveStateType", state);
}

void receivingTabPage::setAutoSaveLocation(const std::string& path)
{
    // The full path is kept for the folder dialog and for sameFolder; shortening happens in the
    // repaint that update() asks for.
    autoSaveLocationText_ = path;
    form_.autoSaveLocation_cnv->setToolTip(plainToolTip(path));
    form_.autoSaveLocation_cnv->update();
}

QString receivingTabPage::shortenedPath(const QString& path, int width, const QFontMetrics& metrics)
{
    const QString ellipsis(QChar(0x2026));
    // When the ellipsis alone fills the width no shortening can fit, so the whole path is returned
    // and may overrun.
    if (metrics.horizontalAdvance(path) <= width || metrics.horizontalAdvance(ellipsis) >= width)
        return path;
    // Each step takes one character of the path off its end.
    for (qsizetype keep = path.size() - 1; keep > 0; --keep) {
        // With characters and ellipsis 10 pixels wide and a width of 60, /home/me (80) fails at 7
        // and 6 kept characters and fits at 5, giving /home and the ellipsis.
        const QString shown = path.left(keep) + ellipsis;
        if (metrics.horizontalAdvance(shown) <= width)
            return shown;
    }
    // Reached when not even one character fits beside the ellipsis.
    return path.left(2);
}

void receivingTabPage::autoSaveLocation_cnv_Paint(QPainter& g)
{
    // Measured with the canvas's own font, drawn 11 pixels high.
    const QString shown = shortenedPath(QString::fromStdString(autoSaveLocationText_),
                                        form_.autoSaveLocation_cnv->width() - 6, g.fontMetrics());
    QFont font = g.font();
    font.setPixelSize(11);
    g.setFont(font);
    g.setPen(Qt::black);
    // The 10 is the baseline, not the top edge: the letters stand mostly above it.
    g.drawText(0, 10, shown);
}

} // namespace velloq
