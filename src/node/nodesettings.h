#pragma once
// The plain settings a running node is made from (runningnode.h): who it is,
// where it keeps its files and listens, its cipher, how it finds others, the
// messenger it runs and where the items of arriving messages go. The
// application fills them from its settings files, the node runner from its
// command line.
#include "messenger/relaying.h"
#include "platform/folderitem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velloq {

class OXnetworking;
class OXprefs;
class QZrebuildWindow;
class logger;

struct NodeSettings {
    // Which messenger the node runs: none (what arrives goes to the owner as
    // it is), the store-and-delivery engine alone, the server messenger that
    // relays for others and keeps its user's mail stored (relay-only), or the
    // application's, which answers to its user.
    enum class Messenger { none, engine, relaying, user };

    std::string name;
    std::string version;
    // Holds the list of people, the message store and the attachments folder.
    FolderItem dataFolder;
    // The node parameters' own default, kept beside theirs: the application
    // always sets it from its "listenPort" setting (3548 by default, the
    // port every installed node listens on), and the runner from its options.
    std::int32_t port = 3484;
    // The IPv4 address the node binds to; empty: every address.
    std::string address;
    // The network password keys the node's cipher while encryption is used
    // (NodeAssembly::QZnodeClientMakeCrypter).
    bool useEncryption = true;
    std::string password;
    bool compress = true;
    // Above 0: the speed of the link toward every peer, in bits a second.
    std::int64_t linkBitsPerSecond = 0;
    // The node carries the server flag "s".
    bool server = false;
    bool udp = false;
    bool bonjour = false;

    Messenger messenger = Messenger::user;
    // The messenger's servers to send through and take name lists from.
    std::string routing;
    bool directToServer = false;
    std::int32_t maxHops = Relaying::defaultMaxHopCount;
    // Mail relayed for others is deleted once delivered.
    bool serverAutoDelete = true;
    // The return delay of mail without items, in seconds.
    double returnAfter = 10.0;
    // The auto-save folder of each kind of message ("file", "message",
    // "FileMessage"), an absolute path; empty function: nothing is unpacked,
    // the items of an arrival stay its bundle.
    std::function<std::string(const std::string& kind)> autoSaveFolder;

    // The log the node and its parts write to, which the maker owns.
    logger* log = nullptr;
    // The networking settings the network scans read (ranges, timeouts);
    // nullptr: the node makes no scans, and starts over at once as a first
    // scan would.
    OXnetworking* scanSettings = nullptr;
    // The settings files a push from the configured server writes: the user
    // settings and the networking settings; nullptr: a push writes neither.
    OXprefs* pushUserSettings = nullptr;
    OXnetworking* pushNetworking = nullptr;
    // Not nullptr: the message store is rebuilt before it opens, with this
    // window on screen meanwhile.
    QZrebuildWindow* rebuildWindow = nullptr;

    // Tests only: without the room check, peers' messages are taken whatever
    // room is left and refused only when a write then fails; the arrival
    // record's capacity, 0 for the messenger's own.
    bool roomCheck = true;
    std::size_t arrivalRecord = 0;
};

} // namespace velloq
