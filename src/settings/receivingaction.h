#pragma once
// What the program does when a message of one kind arrives: show the
// notification icon, open an alert window, play a sound (which one, how
// loud). FTreceivingAction adds the folder where arriving files are saved.
// The user settings keep them under File and message as typed objects.
#include "foundation/serializable.h"
#include "platform/object.h"
#include "platform/variant.h"
#include "settings/autosavestate.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class receivingAction : public Object, public Serializable {
public:
    receivingAction() = default;
    receivingAction(bool showsIcon, bool showsAlert, bool playsSound, std::string soundName, std::int32_t soundVolume);
    // Copies the five values; NilObjectException when there is no other.
    explicit receivingAction(const std::shared_ptr<receivingAction>& other);
    receivingAction(const receivingAction&) = delete;
    receivingAction& operator=(const receivingAction&) = delete;

    std::string type() const override { return "receivingAction"; }
    // Five typed-value lines: icon, alert, soundActive, sound, volume.
    std::string serialize() override;
    // Reads the five lines back. A payload with a line missing or of the
    // wrong kind is refused with a log line and changes nothing.
    bool unserialize(const std::string& payload) override;

    // Sets the field that the key names, ignoring case: "iconType", "alert",
    // "soundActiveType", "soundType", "soundVolumeType". Other keys change nothing.
    virtual void setNewValue(const std::string& key, const Variant& value);

    bool icon = false;
    bool soundActive = false;
    std::string sound;
    std::int32_t volume = 0;
    bool alert = false;

protected:
    // Reads the five lines into the fields; false, with the reason in problem
    // and the fields untouched, when the payload cannot be used.
    bool readFields(std::string& payload, std::string& problem);
};

class FTreceivingAction : public receivingAction {
public:
    // No auto-save folder state yet.
    FTreceivingAction() = default;
    // The given state itself becomes the action's (shared, not copied).
    FTreceivingAction(bool showsIcon, bool showsAlert, bool playsSound, std::string soundName, std::int32_t soundVolume,
                      autoSaveStateRef autoSave);
    // Copies the five values and makes a new auto-save folder state from the
    // other's, so the copy shares nothing with it. NilObjectException when
    // there is no other or it has no auto-save folder state.
    explicit FTreceivingAction(const std::shared_ptr<FTreceivingAction>& other);

    std::string type() const override { return "receivingActionFT"; }
    // The typed-value line of the auto-save folder state, then the five lines.
    std::string serialize() override;
    // Refuses, with a log line, a payload whose first line holds no auto-save
    // folder state: received files need a folder to go to.
    bool unserialize(const std::string& payload) override;

    // Also takes "autoSaveStateType": the value's object becomes the action's
    // auto-save folder state (shared, not copied); another kind of object
    // raises IllegalCastException.
    void setNewValue(const std::string& key, const Variant& value) override;

    autoSaveStateRef myAutoSaveState;
};

using receivingActionRef = std::shared_ptr<receivingAction>;
using FTreceivingActionRef = std::shared_ptr<FTreceivingAction>;

} // namespace velloq
