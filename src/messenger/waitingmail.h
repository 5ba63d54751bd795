#pragma once
// Which stored messages wait for which destination, in memory beside the
// store: a person coming on-line costs the mail waiting for that person, not
// a walk over every envelope of the store (a folder listing, a sort and a
// look at each file), which a peer that comes on-line again with every
// message it sends would have the node make for each one.
//
// A message is filed under a destination whenever the messenger leaves it
// pending there; it leaves the index with its envelope, and a destination
// loses it once it is delivered there. Whoever reads the index still checks
// the envelope: a message filed under a destination that no longer waits
// for it is passed over, and forgotten there.
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace velloq {

class QZenvelopeDelivery;

class WaitingMail {
public:
    // Files the message under every destination that is pending in delivery.
    void file(const std::string& messageID, QZenvelopeDelivery& delivery);
    // Files the message under the one destination.
    void file(const std::string& messageID, const std::string& name);
    // The message no longer waits for name.
    void forget(const std::string& messageID, const std::string& name);
    // The message left the store.
    void forget(const std::string& messageID);
    // The messages filed under name, in the order of their ids.
    std::vector<std::string> waitingFor(const std::string& name) const;
    // The message, filed or to be filed, was written by author ("orig"):
    // while it waits for anybody, author is the author of waiting mail.
    void fileAuthor(const std::string& messageID, const std::string& author);
    // Some message that waits for anybody was written by name.
    bool authorOfWaiting(const std::string& name) const;

private:
    // Folded destination name -> message ids; message id -> the folded
    // names it is filed under, so that a message leaves in one step.
    std::unordered_map<std::string, std::set<std::string>> byName;
    std::unordered_map<std::string, std::set<std::string>> byMessage;
    // Folded author -> message ids; message id -> the folded author.
    std::unordered_map<std::string, std::set<std::string>> byAuthor;
    std::unordered_map<std::string, std::string> authorOf;
    // The message left the store: its author forgets it.
    void forgetAuthor(const std::string& messageID);
};

} // namespace velloq
