#pragma once
// The networking layer's type-tag factory: makes the empty destination
// records, attachment catalogs and message records from which stored lists,
// stores and messages are read back. The networking module makes it once at
// start-up, before the destination list and the messenger exist.
#include "foundation/serializable.h"
#include "platform/folderitem.h"

#include <memory>
#include <string>

namespace velloq {

class QZserializableFactory : public serializableFactory {
public:
    // Message records read back name their bundles as files of attachmentsFolder.
    explicit QZserializableFactory(FolderItem attachmentsFolder);
    // Makes the factory and registers it under "QZdest", "attachmentsCatalog"
    // and "QZme", in this order.
    static std::shared_ptr<QZserializableFactory> create(const FolderItem& attachmentsFolder);

    // A new empty object of the class for the tag (compared ignoring case);
    // nullptr for any other tag.
    ObjectRef serializableFactoryNew(const std::string& tag) override;

private:
    FolderItem attachmentsFolder_;
};

} // namespace velloq
