#pragma once
// One known person on the network: the node name, how to reach it, what it
// advertises (platform, version, node flags), how it is shown, when it was
// last seen, and a few extra data pairs. The record writes itself as one line
// of 14 TAB-separated fields, which the destination list file and the name
// lists exchanged between nodes carry.
#include "destinations/tcpipdestinfo.h"
#include "foundation/serializable.h"
#include "platform/dictionary.h"
#include "platform/object.h"
#include "platform/variant.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class QZdestination : public Object, public Serializable {
public:
    // Not available, no address, black, never seen by this node, no data.
    QZdestination(std::string name, std::string platform, std::string version, std::string flags,
                  double lastTimeSeenByAnyone);

    std::string serialize() override;
    // Reads the 14-field text; false, with the record unchanged, for fewer
    // than 11 fields. Empty address, data and last-seen fields keep what the
    // record held.
    bool unserialize(const std::string& text) override;
    std::string type() const override { return "QZdest"; }

    // Reachable now: marked available, with an address, and heard from by this node.
    bool isAvailable();

    std::string name;
    std::int32_t index = 0;
    std::shared_ptr<TCPIPdestInfo> TCPIPdest;
    std::string userComments;
    std::string nickname;
    Color displayColor;
    std::string platform;
    std::string version;
    double lastTimeSeenByMe = 0;
    std::string flags;
    // Text keys to text values; nullptr when the record has none.
    DictionaryRef data;
    double lastTimeSeenByAnyone = 0;
};

using QZdestinationRef = std::shared_ptr<QZdestination>;

} // namespace velloq
