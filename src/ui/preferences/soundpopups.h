#pragma once
// The sound pop-ups of the preferences window (the receive sound and the send
// sound): filling them from the sound table, showing a stored sound name that
// matches no sound, previewing a choice, and a check box with its pop-up
// beside it.
//
// A stored name that the table lacks shows as the placeholder row
// "<unknown sound>" at the top, selected; it stands only at the top and never
// twice, and goes as soon as the user picks a sound or previews a volume.
// Adding and removing the placeholder raises no change of the pop-up: it is
// not a choice of the user's.
#include <QCheckBox>
#include <QComboBox>

#include <cstdint>
#include <string>

namespace velloq {

class preferencesForm;
class sounds;

namespace soundPopups {

inline constexpr const char* unknownSound = "<unknown sound>";

// Appends the names of the table, sorted, selecting none.
void fillSoundMenu(QComboBox& menu, sounds& table);

// Selects the first row that names the sound (letter case ignored), or
// shows the placeholder.
void setSoundPopUp(QComboBox& menu, const std::string& name);

// Plays the selected sound at volume as a preview unless silent (or the
// table is missing), then drops the placeholder, keeping the row the user
// chose selected.
void setSound(QComboBox& menu, std::int32_t volume, sounds* table, bool silent);

// Fits the check box to its caption (its width plus 20) and moves the pop-up
// to 10 pixels right of it, keeping the pop-up's right edge where it was.
// Both are controls of form.
void setCheckBoxPopupCombo(preferencesForm& form, QCheckBox& box, QComboBox& menu);

} // namespace soundPopups
} // namespace velloq
