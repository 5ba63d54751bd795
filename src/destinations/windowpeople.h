#pragma once
// What the windows and the application read of the people a node knows, and
// the few acts they take on them: the list to read (knownpeople.h) with the
// marks of another password, a person's row shown or hidden, and the list
// boxes kept in step with the list. The hidden mark is the one word of a
// person's record that is the user's to write; everything else goes through
// the list's write path, which takes a peer's proof (qzdestinationlist.h)
// and stays the node's.
#include "destinations/knownpeople.h"
#include "destinations/qzdestinationstatusclient.h"

#include <memory>
#include <string>

namespace velloq {

class QZnodePeople;
class logger;

class WindowPeople {
public:
    // The node outlives this face.
    explicit WindowPeople(QZnodePeople& node);

    // The user's name on the network.
    const std::string& myname() const;
    // The log the node writes to.
    logger* log() const;
    // Whether ip lies in the subnet of the node's network interface.
    bool isAddressInMySubnet(const std::string& ip) const;
    // The known people, to read; nullptr after close. A copy, so that a walk
    // that yields to other threads keeps the list while the node closes.
    std::shared_ptr<const KnownPeople> known() const;
    // Whether the node marked name as holding another network password.
    bool usesOtherPassword(const std::string& name) const;

    // Shows or hides name's row (the data value "h"), in memory: no row is
    // rebuilt and nothing is saved; nothing after close.
    void setShown(const std::string& name, bool shown);
    // Every list box rebuilds its rows, then the list is saved.
    void refreshAndSave();
    // client hears of every change of the people until it leaves; nothing
    // after close.
    void watch(const QZdestinationStatusClientRef& client);
    void leave(const QZdestinationStatusClientRef& client);

private:
    QZnodePeople& node_;
};

} // namespace velloq
