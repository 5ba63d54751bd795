#pragma once
// One known person on the network: the node name, how to reach it, what it
// advertises (platform, version, node flags), how it is shown, when it was
// last seen, and a few extra data pairs. The record writes itself as one line
// of 14 TAB-separated fields, which the destination list file and the name
// lists exchanged between nodes carry.
//
// The people list (destinations/qzdestinationlist.h) holds the records and
// hands them out only as const: a reader reads the fields, and the parts the
// record owns (the address, the data) read as const through it too; only the
// list writes them.
#include "destinations/recordpart.h"
#include "destinations/tcpipdestinfo.h"
#include "foundation/serializable.h"
#include "platform/dictionary.h"
#include "platform/object.h"
#include "platform/variant.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class logger;

class QZdestination : public Object, public Serializable {
public:
    // Not available, no address, black, never seen by this node, no data.
    // A text it refuses to read is logged to log, the reading node's
    // (nullptr: nowhere, for a record that is only written out).
    QZdestination(std::string personName, std::string personPlatform, std::string programVersion, std::string nodeFlags,
                  double timeSeenByAnyone, logger* log);
    // A copy that shares nothing with other: its own transport state and its
    // own data pairs. The position in a list box is not copied.
    QZdestination(const QZdestination& other);
    QZdestination& operator=(const QZdestination&) = delete;

    std::string serialize() override;
    // Reads the 14-field text; false, with the record unchanged, for fewer
    // than 11 fields, more than maxDataPairs data pairs, or when a field
    // fails the check for what peers announce (the text may come from
    // another node's name list). Empty address, data and last-seen fields
    // keep what the record held.
    bool unserialize(const std::string& text) override;
    static constexpr const char* typeTag = "QZdest";
    std::string type() const override { return typeTag; }

    // Reachable now: marked available, with an address, and heard from by this node.
    bool isAvailable() const;
    // Seen at time, by this node and so by anyone.
    void touch(double time);
    // The most data pairs a record holds: a record text with more is
    // refused, by this build's readers and by earlier builds'.
    static constexpr std::size_t maxDataPairs = 64;
    // The value under key; empty when there is none.
    std::string getData(const std::string& key) const;
    // Stores value under key; an empty value keeps the key. A key the record
    // does not hold goes in only while it holds fewer than maxDataPairs
    // pairs, so that every reader still takes the record: false, and the
    // record unchanged, when it is full.
    bool setData(const std::string& key, const std::string& value);
    // Drops every pair.
    void clearData();
    void removeData(const std::string& key);
    // "1" when the transport is marked available, "2" otherwise: the status
    // that the destination list passes to its clients.
    std::string getStatus() const;

    std::string name;
    // The row in the people list box that last showed the person; never
    // stored, and no fact about the person: the list box notes it on the
    // records it reads.
    mutable std::int32_t index = 0;
    RecordPart<TCPIPdestInfo> TCPIPdest;
    std::string userComments;
    std::string nickname;
    Color displayColor;
    std::string platform;
    std::string version;
    double lastTimeSeenByMe = 0;
    std::string flags;
    // Text keys to text values; none when the record has none.
    RecordPart<Dictionary> data;
    double lastTimeSeenByAnyone = 0;

private:
    logger* log_ = nullptr;
};

using QZdestinationRef = std::shared_ptr<QZdestination>;
// A record as the people list hands it out: to read.
using QZdestinationConstRef = std::shared_ptr<const QZdestination>;

// The factory of the records a node reads (a stored list, a peer's name
// list): each logs what it refuses to log, the node's log.
class QZserializableFactory final : public serializableFactory {
public:
    explicit QZserializableFactory(logger* log)
        : log_(log)
    {
    }
    // A new empty person for "QZdest", nullptr for any other tag.
    ObjectRef serializableFactoryNew(const std::string& typeTag) const override;

private:
    logger* log_;
};

serializableFactoryRef destinationMaker(logger* log);

} // namespace velloq
