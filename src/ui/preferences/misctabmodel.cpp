/*
 * Keeps the state shown on the Misc. tab and turns changes to it into entries of the pending
 * change sets. Loading goes through the same setters as the user's edits, and two flags tell them
 * apart: loading stops recording and playing, while silent stops the playing alone. Preferences
 * are recorded at once, but the name waits for doNameOK.
 */
#include "ui/preferences/misctabmodel.h"

#include "platform/exceptions.h"
#include "platform/text.h"
#include "settings/settingkeys.h"

namespace velloq {
namespace {

bool isBlank(const std::string& name)
{
    // An empty string has no such character either, so it counts as blank like "  " does; " a"
    // does not.
    return name.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

miscTabModel::miscTabModel(preferencesEdits& pendingEdits, nameValidator nameCheck, soundPreview preview)
    : edits(pendingEdits)
    , validateName(std::move(nameCheck))
    , play(std::move(preview))
{
}

void miscTabModel::loadPrefs(hash& prefs, bool record)
{
    // Exactly one flag is set for the whole run. Only values that differ from those shown reach a
    // setter: with record true, a default volume of 50 over a shown 80 is recorded without a
    // sound, while over a shown 50 nothing is recorded.
    loading = !record;
    silent = record;
    const std::string sound = prefs.get(settingKey::sendSound).textValue();
    if (sound != sendSound)
        setSendSound(sound);
    const Variant active = prefs.get(settingKey::sendSoundActive);
    const bool on = !active.isNil() && active.booleanValue();
    if (on != sendSoundActive)
        setSendSoundActive(on);
    const Variant volume = prefs.get(settingKey::sendSoundVolume);
    const std::int32_t level = volume.isNil() ? 0 : volume.integerValue();
    if (level != sendVolume)
        setSendVolume(level);

    const auto stored = prefs.get(settingKey::startupState).objectAs<startupItemsState>();
    if (!stored)
        throw TypeMismatchException(std::string("the stored \"") + settingKey::startupState
                                    + "\" is no login-item setting");
    // The copy keeps later edits of launch out of the stored object and carries inBackground along
    // unchanged. It must be made before setLaunch, which writes into it and records it.
    startupState = std::make_shared<startupItemsState>(stored->launch, stored->inBackground);
    if (startupState->launch != launch)
        setLaunch(startupState->launch);

    const Variant quit = prefs.get(settingKey::quitOptions);
    const bool ask = !quit.isNil() && quit.integerValue() == 1;
    if (ask != quitConfirm)
        setQuitConfirm(ask);
    loading = false;
    silent = false;
}

void miscTabModel::loadIdentity(hash& identity, const std::string& currentNodeName)
{
    // loadedName decides whether doNameOK runs the check, nodeName whether it records. With "Ann"
    // stored and a node running as "Ann2", an untouched "Ann" skips the check and is recorded.
    loadedName = identity.get(settingKey::name).textValue();
    userName = loadedName;
    nodeName = currentNodeName;
}

void miscTabModel::setSendSoundActive(bool on)
{
    sendSoundActive = on;
    record(settingKey::sendSoundActive, on);
}

void miscTabModel::setSendSound(const std::string& name)
{
    sendSound = name;
    if (loading)
        return;
    record(settingKey::sendSound, name);
    if (!silent && play)
        play(sendSound, sendVolume);
}

void miscTabModel::setSendVolume(std::int32_t volume)
{
    sendVolume = volume;
    if (loading)
        return;
    record(settingKey::sendSoundVolume, volume);
    if (!silent && play)
        play(sendSound, sendVolume);
}

void miscTabModel::setQuitConfirm(bool on)
{
    quitConfirm = on;
    // The setting is a number, 1 to ask and 2 not to; loadPrefs reads anything but 1 as not
    // asking.
    record(settingKey::quitOptions, std::int32_t(on ? 1 : 2));
}

void miscTabModel::setLaunch(bool on)
{
    launch = on;
    if (loading)
        return;
    startupState->launch = on;
    record(settingKey::startupState, startupState);
}

void miscTabModel::toggleReloadSounds()
{
    // loadPrefs does not touch this flag. It starts false, so the first press records true and the
    // second false.
    reloadSounds = !reloadSounds;
    record(settingKey::reloadSounds, reloadSounds);
}

bool miscTabModel::doNameOK()
{
    const std::string name = userName;
    const bool blank = isBlank(name);
    if (name != loadedName || blank) {
        // A blank name is sent through the check too, so that the user gets its alert. If no check
        // was supplied, a changed name is refused.
        const bool accepted = validateName && validateName(name, true);
        // A blank name is never taken, whatever the check said.
        if (!accepted || blank)
            return false;
    }
    // A change of letter case alone is the user's to make too.
    if (name != nodeName)
        edits.changes_identity->set(settingKey::name, name);
    return true;
}

bool miscTabModel::nameAllowsOK() const
{
    return !isBlank(userName);
}

void miscTabModel::record(const std::string& key, const Variant& value)
{
    if (!loading)
        edits.changes_pref->set(key, value);
}

} // namespace velloq
