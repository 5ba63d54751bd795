#pragma once
// The objects the settings files hold, by type tag: text styles, window
// states, the login-item state, receiving actions and the auto-save folder
// state. A settings file is read with this factory.
#include "foundation/serializable.h"

#include <string>
#include <vector>

namespace velloq {

class myFactory final : public serializableFactory {
public:
    // The tags it makes, compared ignoring case.
    static std::vector<std::string> tags();

    // A new empty object of the class for the tag "TextAttributes",
    // "windowState", "oxWinState", "stus", "receivingAction",
    // "receivingActionFT", "autoSaveState" or "alertWinState"; nullptr for
    // any other tag.
    ObjectRef serializableFactoryNew(const std::string& typeTag) const override;
};

} // namespace velloq
