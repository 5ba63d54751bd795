/*
 * Connects the Misc. tab's controls to its model in both directions. A user's change reaches the
 * model through the signal handlers set up in the constructor, and the model records it in the
 * window's change sets. Loading and Factory Defaults run the other way: the model takes the values
 * first, then showModel puts them into the controls with their signals blocked. The name field
 * stands apart, since its text goes to the model at each change but is recorded only when
 * checkBeforeLeaving accepts it.
 */
#include "ui/preferences/misctab.h"

#include "destinations/windowpeople.h"
#include "settings/settingkeys.h"
#include "ui/preferences/preferencesform.h"
#include "ui/preferences/soundpopups.h"

#include <QSignalBlocker>

namespace velloq {

// The model is the first member, so it is built before form, edits and services. Its constructor
// only stores the two callbacks, so the preview may capture this and use those members later.
miscTabPage::miscTabPage(const preferencesTabParts& parts)
    : model(
        parts.edits,
        [&services = parts.services](const std::string& name, bool showAlert) {
            return services.validateName(name, showAlert);
        },
        [this](const std::string&, std::int32_t volume) {
            // The name passed in is not used: the sound is taken from the pop-up, which already
            // shows the user's choice when the model asks for a preview.
            soundPopups::setSound(*form.sendSound_pop, volume, services.soundList(), edits.inFactory);
        })
    , form(parts.form.misc)
    , okButton(parts.form.ok_but)
    , edits(parts.edits)
    , services(parts.services)
{
    form.userName_txt->init(true, miscTabModel::forbiddenNameCharacters);
    form.userName_txt->beep = [this] { services.beep(); };
    form.sendSound_chk->setToolTip(QStringLiteral("Check this option to select a sound to hear when sending files."));
    form.quitConfirm_chk->setToolTip(
        QStringLiteral("Velloq! will ask for confirmation that you'd like to quit the application."));

    // textChanged also fires for a setText that changes the text, so a name put in by load passes
    // through here as well as a typed one.
    QObject::connect(form.userName_txt, &QLineEdit::textChanged, [this](const QString& name) {
        model.setUserName(name.toStdString());
        okButton->setEnabled(model.nameAllowsOK());
    });
    QObject::connect(form.sendSound_chk, &QCheckBox::toggled, [this](bool on) {
        model.setSendSoundActive(on);
        enableControls();
    });
    QObject::connect(form.sendSound_pop, &QComboBox::activated,
                     [this] { model.setSendSound(form.sendSound_pop->currentText().toStdString()); });
    QObject::connect(form.sendVol_sldr, &QSlider::valueChanged, [this](int volume) { model.setSendVolume(volume); });
    QObject::connect(form.quitConfirm_chk, &QCheckBox::toggled, [this](bool on) { model.setQuitConfirm(on); });
    QObject::connect(form.launch_chk, &QCheckBox::toggled, [this](bool on) { model.setLaunch(on); });
}

void miscTabPage::load(hash& prefs, hash&, hash& identity)
{
    model.loadPrefs(prefs, false);
    WindowPeople* node = services.node();
    // Without a node the stored name stands in for the node's, so that leaving the name untouched
    // records nothing.
    model.loadIdentity(identity, node ? node->myname() : identity.get(settingKey::name).textValue());
    showModel();
    // The name is set without its handler; the OK button follows it all the same.
    form.userName_txt->setText(QString::fromStdString(model.userName));
    form.userName_txt->selectAll();
}

void miscTabPage::resetToFactory(hash& prefsDefaults, hash&)
{
    // The name belongs to the identity and stays as typed. Values that differ from the defaults
    // are recorded here by the model, not by the controls' handlers.
    model.loadPrefs(prefsDefaults, true);
    showModel();
}

bool miscTabPage::checkBeforeLeaving()
{
    // This is more than a test: a name that passes and differs from the node's goes into the
    // identity's change set here.
    if (model.doNameOK())
        return true;
    form.userName_txt->setFocus();
    form.userName_txt->selectAll();
    return false;
}

bool miscTabPage::hiddenKey(char32_t key)
{
    if (key != U'r' && key != U'R')
        return false;
    model.toggleReloadSounds();
    services.beep();
    return true;
}

void miscTabPage::showModel()
{
    {
        // The model is no longer loading when this runs, so an unblocked handler would record the
        // shown values as the user's edits, and the slider's would play the sound.
        const QSignalBlocker quiet(form.sendSound_pop);
        soundPopups::setSoundPopUp(*form.sendSound_pop, model.sendSound);
    }
    const auto show = [](QAbstractButton* box, bool checked) {
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
    };
    show(form.sendSound_chk, model.sendSoundActive);
    show(form.quitConfirm_chk, model.quitConfirm);
    show(form.launch_chk, model.launch);
    {
        const QSignalBlocker quiet(form.sendVol_sldr);
        form.sendVol_sldr->setValue(model.sendVolume);
    }
    // The check box's own handler was blocked above, so the controls that depend on it are brought
    // into line here.
    enableControls();
}

void miscTabPage::enableControls()
{
    const bool on = model.sendSoundControlsEnabled();
    for (QWidget* control : std::initializer_list<QWidget*>{form.sendSound_pop, form.sendVol_sldr, form.sendVol_lbl,
                                                            form.sendVol1_lbl, form.sendVol2_lbl})
        control->setEnabled(on);
}

} // namespace velloq
