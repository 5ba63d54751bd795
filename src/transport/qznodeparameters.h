#pragma once
// The settings from which the node is built. The defaults put every file in
// the folder that holds the program; the application overrides most of them
// from its settings before it makes the node.
#include "platform/folderitem.h"
#include "transport/qzbundleplacer.h"
#include "transport/receivememory.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velloq {

class logger;

class QZnodeParameters {
public:
    QZnodeParameters(const std::string& myname, const std::string& version);

    // Puts the list of people, its deletion records, the private notes, the
    // move records and the attachments folder in the data folder, under
    // their usual names.
    void placeFilesIn(const FolderItem& dataFolder);
    // The attachments folder that placeFilesIn chooses in the data folder.
    static FolderItem attachmentsFolderIn(const FolderItem& dataFolder);

    // Copied to the node.
    bool useCompression = true;
    // Above 0: the speed of the link toward every peer, in bits a second,
    // for a node that knows better than its interfaces (a test on loopback
    // standing for a network); 0: each interface tells its own.
    std::int64_t linkBitsPerSecond = 0;
    // A default no running node keeps: the running node copies its settings'
    // port here, which the application takes from "listenPort" (3548).
    std::int32_t port = 3484;
    std::string myname;
    bool realSendToSelf = false;
    std::string version;
    // Read by the node's constructor only.
    FolderItemRef destListFile;
    // Copied to the node.
    FolderItem attachmentsFolder;
    // Read by the node's constructor only.
    FolderItemRef deletedNameFile;
    FolderItemRef privateNotesFile;
    // What the rule of moves keeps of each person; none: kept in memory for
    // the run.
    FolderItemRef moveRecordsFile;
    // Copied to the node: the IPv4 address, dotted, to which the node's
    // listener and outgoing connections bind; empty for any. Several nodes on
    // one machine each take an address of their own, since every node
    // reaches its peers at its own listening port.
    std::string localAddress;
    // Read by the node's constructor only: what its receiving connections
    // may hold together (ReceiveMemory).
    std::size_t receiveMemoryLimit = ReceiveMemory::limit;
    // Copied to the node: the log it writes to, which the maker owns;
    // nullptr: nowhere.
    logger* log = nullptr;
    // Read by the node's constructor only: the maker of the placers of
    // arriving bundles for messages of a type that has a receiver; empty:
    // every bundle is stored whole.
    QZbundlePlacing bundlePlacing;
};

} // namespace velloq
