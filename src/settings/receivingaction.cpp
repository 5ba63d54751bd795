/*
 * Keeps what to do when something arrives (icon, alert, sound and volume) and turns it into text
 * lines and back. The lines carry no names, so serialize and readFields must agree on their order.
 * Reading works on a copy of the text and changes the object only when all of it was good;
 * otherwise the object stays as it was and the reason is logged. The variant for files puts its
 * auto-save folder state in front of the same five lines and leaves the rest to the base class.
 */
#include "settings/receivingaction.h"

#include "platform/exceptions.h"
#include "platform/text.h"
#include "settings/settingslog.h"

namespace velloq {
namespace {

// Takes the next typed-value line off the front of payload; false when no
// whole line is left or the line holds no value of the kind wanted.
bool takeValue(std::string& payload, Variant::Kind kind, Variant& value)
{
    value = Variant();
    if (SerializableStuff::unserializeFromString(payload, value, true) == 0)
        return false;
    return value.kind() == kind;
}

// The one object an action holds: the auto-save folder state of the action
// for files. Nothing else is made from its text, so no action holds another.
class autoSaveStateFactory final : public serializableFactory {
public:
    ObjectRef serializableFactoryNew(const std::string& typeTag) const override
    {
        if (text::equalsIgnoringCase(typeTag, "autoSaveState"))
            return std::make_shared<autoSaveState>();
        return nullptr;
    }
};

} // namespace

// Three flags stand side by side, so a call with two of them swapped still compiles; the order is
// icon, alert, sound.
receivingAction::receivingAction(bool showsIcon, bool showsAlert, bool playsSound, std::string soundName,
                                 std::int32_t soundVolume)
    : icon(showsIcon)
    , soundActive(playsSound)
    , sound(std::move(soundName))
    , volume(soundVolume)
    , alert(showsAlert)
{
}

receivingAction::receivingAction(const std::shared_ptr<receivingAction>& other)
{
    if (!other)
        throw NilObjectException("no receiving action to copy");
    icon = other->icon;
    alert = other->alert;
    sound = other->sound;
    soundActive = other->soundActive;
    volume = other->volume;
}

// Five values in the order icon, alert, soundActive, sound, volume. A change of order here needs
// the same change in readFields, and texts already stored would then be misread or refused.
std::string receivingAction::serialize()
{
    return SerializableStuff::serializeToString(icon) + SerializableStuff::serializeToString(alert)
           + SerializableStuff::serializeToString(soundActive) + SerializableStuff::serializeToString(sound)
           + SerializableStuff::serializeToString(volume);
}

bool receivingAction::readFields(std::string& payload, std::string& problem)
{
    // All five values are collected before a field is touched. If the fifth line holds a Text
    // instead of an Integer, the four good ones are dropped and the object keeps its former state.
    // Text after the fifth line stays in payload and is not looked at.
    Variant newIcon, newAlert, newSoundActive, newSound, newVolume;
    if (!takeValue(payload, Variant::Kind::Boolean, newIcon) || !takeValue(payload, Variant::Kind::Boolean, newAlert)
        || !takeValue(payload, Variant::Kind::Boolean, newSoundActive)
        || !takeValue(payload, Variant::Kind::Text, newSound)
        || !takeValue(payload, Variant::Kind::Integer, newVolume)) {
        problem = "a line is missing or holds the wrong kind of value";
        return false;
    }
    icon = newIcon.booleanValue();
    alert = newAlert.booleanValue();
    soundActive = newSoundActive.booleanValue();
    sound = newSound.textValue();
    volume = newVolume.integerValue();
    return true;
}

bool receivingAction::unserialize(const std::string& payload)
{
    // readFields uses up the text it is given, so it gets a copy.
    std::string rest = payload;
    std::string problem;
    if (readFields(rest, problem))
        return true;
    settingsLog::problem("stored " + type() + " refused: " + problem);
    return false;
}

// A key that matches none of these is ignored without an error; the override for files relies on
// this when it passes "autoSaveStateType" through.
void receivingAction::setNewValue(const std::string& key, const Variant& value)
{
    if (text::equalsIgnoringCase(key, "iconType"))
        icon = value.booleanValue();
    else if (text::equalsIgnoringCase(key, "alert"))
        alert = value.booleanValue();
    else if (text::equalsIgnoringCase(key, "soundActiveType"))
        soundActive = value.booleanValue();
    else if (text::equalsIgnoringCase(key, "soundType"))
        sound = value.textValue();
    else if (text::equalsIgnoringCase(key, "soundVolumeType"))
        volume = value.integerValue();
}

// The state is shared with the caller, not copied.
FTreceivingAction::FTreceivingAction(bool showsIcon, bool showsAlert, bool playsSound, std::string soundName,
                                     std::int32_t soundVolume, autoSaveStateRef autoSave)
    : receivingAction(showsIcon, showsAlert, playsSound, std::move(soundName), soundVolume)
    , myAutoSaveState(std::move(autoSave))
{
}

// For a nil other, the base class constructor throws first, so the body never reads through it.
// The copy gets an autoSaveState of its own, so a change to one action's state does not show in
// the other.
FTreceivingAction::FTreceivingAction(const std::shared_ptr<FTreceivingAction>& other)
    : receivingAction(other)
{
    myAutoSaveState = std::make_shared<autoSaveState>(other->myAutoSaveState);
}

std::string FTreceivingAction::serialize()
{
    // The state has to come first, because unserialize takes it off the front before it lets
    // readFields read the rest.
    return SerializableStuff::serializeToString(myAutoSaveState) + receivingAction::serialize();
}

bool FTreceivingAction::unserialize(const std::string& payload)
{
    std::string rest = payload;
    Variant state;
    const autoSaveStateFactory makeAutoSaveState;
    // The result needs no check: if nothing fitting was read, the cast below gives nil and the
    // text is refused.
    SerializableStuff::unserializeFromString(rest, state, true, &makeAutoSaveState);
    auto newAutoSaveState = state.objectAs<autoSaveState>();
    // Preset for the case that the state is missing, when readFields is not run at all; if
    // readFields runs and fails, it puts its own reason here.
    std::string problem = "its first line holds no auto-save folder state";
    if (newAutoSaveState && readFields(rest, problem)) {
        // The state is replaced last, once the five fields have been accepted, so a refused text
        // never leaves a new state beside old fields.
        myAutoSaveState = std::move(newAutoSaveState);
        return true;
    }
    settingsLog::problem("stored " + type() + " refused: " + problem);
    return false;
}

void FTreceivingAction::setNewValue(const std::string& key, const Variant& value)
{
    receivingAction::setNewValue(key, value);
    if (!text::equalsIgnoringCase(key, "autoSaveStateType"))
        return;
    auto state = value.objectAs<autoSaveState>();
    // The cast gives nil both for a nil value and for a wrong one, hence the second test. A nil
    // value clears the state; anything else that is no autoSaveState throws, and the former state
    // stays.
    if (!state && !value.isNil())
        throw IllegalCastException("the value for \"autoSaveStateType\" is no auto-save folder state");
    myAutoSaveState = std::move(state);
}

} // namespace velloq
