#pragma once
// The application's type-tag factory: makes the empty objects from which the
// settings files are read back (text styles, window states, the login-item
// state, receiving actions, the auto-save folder state). It has to exist
// before the first settings file is loaded.
#include "foundation/serializable.h"

#include <memory>
#include <string>

namespace velloq {

class myFactory : public serializableFactory {
public:
    // Makes the factory and registers it under "TextAttributes", "windowState",
    // "oxWinState", "stus", "receivingAction", "receivingActionFT",
    // "autoSaveState" and "alertWinState", in this order. A second factory
    // replaces the first in the registry.
    static std::shared_ptr<myFactory> create();

    // A new empty object of the class for the tag (compared ignoring case);
    // nullptr for any other tag.
    ObjectRef serializableFactoryNew(const std::string& tag) override;
};

} // namespace velloq
