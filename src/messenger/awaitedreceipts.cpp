/*
 * Keeps, for each message id, the people whose receipts are still due, in a table and a queue of
 * ids that change together. Awaiting adds to both and drops the oldest id from both; a receipt
 * strikes out one person.
 */
#include "messenger/awaitedreceipts.h"

#include "platform/text.h"

#include <algorithm>

namespace velloq {

void AwaitedReceipts::await(const std::string& messageID, const std::vector<std::string>& people, bool items)
{
    auto [at, added] = byID.try_emplace(messageID);
    if (added) {
        order.push_back(messageID);
        // The 1001st id pushes out the first. The id just added is at the back, so its entry stays
        // valid below.
        while (order.size() > maxMessages) {
            byID.erase(order.front());
            order.pop_front();
        }
    }
    // The latest call decides this for everybody held under the id.
    at->second.items = items;
    for (const std::string& person : people)
        if (std::ranges::none_of(at->second.people,
                                 [&](const std::string& held) { return text::equalsIgnoringCase(held, person); }))
            at->second.people.push_back(person);
}

bool AwaitedReceipts::receiptCame(const std::string& messageID, const std::string& person, bool& items)
{
    const auto at = byID.find(messageID);
    if (at == byID.end())
        return false;
    std::vector<std::string>& people = at->second.people;
    const auto held =
        std::ranges::find_if(people, [&](const std::string& name) { return text::equalsIgnoringCase(name, person); });
    // A second receipt from the same person ends here, with items left unchanged.
    if (held == people.end())
        return false;
    items = at->second.items;
    // The id itself stays until it is the oldest, so that the order and
    // the table always hold the same ids.
    people.erase(held);
    return true;
}

} // namespace velloq
