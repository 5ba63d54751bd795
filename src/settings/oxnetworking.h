#pragma once
// The network settings: the file "networking" in the data folder. Server
// role, port, discovery, IP scan ranges, the network password, encryption,
// compression, routing, forwarding and the scan schedule. The file is
// readable by its owner alone, since it holds the network password; no value
// of it is ever logged.
#include "foundation/hash.h"
#include "foundation/list.h"
#include "platform/dictionary.h"
#include "settings/preferences.h"
#include "settings/settingtable.h"

#include <string>

namespace velloq {

class OXnetworking : public preferences {
public:
    // Opens "networking" in dataFolder with the defaults below; the file is
    // written only when a default was missing from it.
    explicit OXnetworking(FolderItemRef dataFolder);

    // Every key the file may hold, in the order it is written.
    static settingTable table();

    // The IP scan ranges of the stored list of ranges; see below.
    listRef getIPscanningRanges();
    // The IP scan ranges (IPscanRange objects) of a list text: range texts
    // separated by ",", each parsed with IPscanRange::unserialize; pieces that
    // do not parse, or that break the ranges' bounds, are skipped. The ranges
    // stand in the reverse of their order in the text. Nil for an empty text.
    listRef getIPscanningRanges(const std::string& rangeList);
    // Every address of every active stored range (prefix and number), with
    // the ordinal 0, 1, 2, ... in the order first met; nil when no range
    // text is stored.
    DictionaryRef getScanningRangesIPlist();

    // Sets every key of the network settings that has a default with it
    // into defaults, in the table's order.
    static void getDefaults(hash& defaults);
};

} // namespace velloq
