#pragma once
// What hears of the sends of messages: the messenger. A sending connection
// reports its start once it has opened, and its end once it has left the
// node's send queue; the node reports the end itself, with no connection, for
// a message it hands to its own receiver.
#include <memory>
#include <string>

namespace velloq {

class QZsendConn;

class QZsenderClient {
public:
    virtual ~QZsenderClient() = default;
    // The send of one message to one destination has ended: error is empty
    // when the message was delivered, otherwise it tells why it was not.
    // conn is nullptr for a local delivery.
    virtual void QZsenderClientFinished(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                        const std::string& destName, const std::string& error) = 0;
    // A sending connection for the message and destination has been made
    // and opened; messageID is empty for a message without an id.
    virtual void QZsenderClientStarting(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                        const std::string& destName) = 0;
};

} // namespace velloq
