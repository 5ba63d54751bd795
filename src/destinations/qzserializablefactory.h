#pragma once
// The networking layer's type-tag factory: makes the empty destination
// records, attachment catalogs and message records from which stored lists,
// stores and messages are read back. It holds nothing of any node: a node's
// message store makes its own messages, which name their bundles in that
// node's attachments folder (messages/oxfhash.h); a message this factory
// makes names none.
#include "foundation/serializable.h"

#include <memory>
#include <string>

namespace velloq {

class QZserializableFactory : public serializableFactory {
public:
    // Makes the factory and registers it under "QZdest", "attachmentsCatalog"
    // and "QZme", in this order. A second factory replaces the first in the
    // registry.
    static std::shared_ptr<QZserializableFactory> create();

    // A new empty object of the class for the tag (compared ignoring case);
    // nullptr for any other tag.
    ObjectRef serializableFactoryNew(const std::string& tag) override;
};

} // namespace velloq
