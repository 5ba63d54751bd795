#pragma once
// The local messaging node, one per run: who this node is on the network and
// where its attachment bundles live. The message record reads these fields
// when it builds a header and when it finds a stored bundle again.
#include "platform/folderitem.h"
#include "platform/object.h"

#include <memory>
#include <string>

namespace velloq {

class QZdestinationList;

class QZnode : public Object {
public:
    // The user's name on the network.
    std::string myname;
    // The program's version text.
    std::string version;
    // One-letter flags of the node: "s" for a server node.
    std::string myFlags;
    // Outgoing bundles are written and received bundles stored here, one
    // file per bundle, named by a number.
    FolderItem attachmentsFolder;
    // The known people by name.
    std::shared_ptr<QZdestinationList> destinations;
};

} // namespace velloq
