#pragma once
// The people that a server carries this node's messages to, by message id,
// until their return receipts come back: a handover to a server is no
// delivery, and the receipt is the only word that the person has the
// message. Kept in memory for the run, at most maxMessages messages (the
// oldest are forgotten first), so that nothing a peer makes grows it.
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace velloq {

class AwaitedReceipts {
public:
    static constexpr std::size_t maxMessages = 1000;

    // The people of the message (this node's own id for it) that a server took.
    void await(const std::string& messageID, const std::vector<std::string>& people, bool items);
    // True, with items as await had it, when the receipt of person for the
    // message was awaited; it is awaited no more.
    bool receiptCame(const std::string& messageID, const std::string& person, bool& items);

private:
    struct Awaited {
        std::vector<std::string> people;
        bool items = false;
    };
    std::map<std::string, Awaited> byID;
    // The ids in the order they were first awaited.
    std::deque<std::string> order;
};

} // namespace velloq
