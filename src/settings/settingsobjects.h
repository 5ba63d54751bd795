#pragma once
// The objects the settings files hold, by type tag: text styles, window
// states, the login-item state, receiving actions and the auto-save folder
// state. A settings file is read with this maker.
#include "platform/object.h"

#include <string>

namespace velloq::settingsObjects {

// A new empty object of the class for the tag "TextAttributes",
// "windowState", "oxWinState", "stus", "receivingAction",
// "receivingActionFT", "autoSaveState" or "alertWinState" (compared ignoring
// case); nullptr for any other tag. It fits SerializableStuff::ObjectMaker.
ObjectRef make(const std::string& typeTag);

} // namespace velloq::settingsObjects
