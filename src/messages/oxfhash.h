#pragma once
// The message store: a folder-backed table whose values are messages, one
// file per message id.
#include "foundation/fhash.h"
#include "messages/qzmessage.h"
#include "platform/folderitem.h"

namespace velloq {

class logger;

class OXfHash : public fHash {
public:
    // The store of one node: the messages it reads back name their bundles
    // as files of that node's attachmentsFolder; its damaged files are logged
    // to log, the node's log.
    OXfHash(FolderItemRef folder, FolderItem attachmentsFolder, logger* log);

    // The message stored under the key; nil when there is none. A stored
    // value that is not a message (a damaged or foreign file) is logged and
    // answered as nil, so one bad file never ends the program.
    QZmessageRef getM(const std::string& key);

private:
    logger* log_;
};

using OXfHashRef = std::shared_ptr<OXfHash>;

// Makes the stored messages of one node: they name their bundles as files of
// its attachmentsFolder and log to log, the node's log.
serializableFactoryRef messageMaker(FolderItem attachmentsFolder, logger* log);

} // namespace velloq
