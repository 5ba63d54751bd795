/*
 * Passes the windows' reads and few writes on to the node and keeps no state beyond the reference
 * to it. A call that needs the list fetches it anew and holds the pointer until it is done, so a
 * list handed out before the node closes stays whole.
 */
#include "destinations/windowpeople.h"

#include "destinations/qzdestinationlist.h"
#include "destinations/qznodepeople.h"

namespace velloq {

WindowPeople::WindowPeople(QZnodePeople& node)
    : node_(node)
{
}

const std::string& WindowPeople::myname() const
{
    return node_.myname();
}

logger* WindowPeople::log() const
{
    return node_.log();
}

bool WindowPeople::isAddressInMySubnet(const std::string& ip) const
{
    return node_.isAddressInMySubnet(ip);
}

std::shared_ptr<const KnownPeople> WindowPeople::known() const
{
    return node_.destinations();
}

bool WindowPeople::usesOtherPassword(const std::string& name) const
{
    const auto people = node_.destinations();
    return people && people->otherPasswordMarks().usesOtherPassword(name);
}

void WindowPeople::setShown(const std::string& name, bool shown)
{
    // An empty "h" is what UnvouchedBound reads as no hidden mark, so hiding also keeps a person
    // from being dropped as unvouched.
    if (const auto people = node_.destinations())
        people->changeDataNoRefreshSave(name, "h", shown ? "" : "1", "");
}

void WindowPeople::refreshAndSave()
{
    if (const auto people = node_.destinations()) {
        // The empty name means that nobody was just added.
        people->statusClients().refresh("");
        people->save();
    }
}

void WindowPeople::watch(const QZdestinationStatusClientRef& client)
{
    if (const auto people = node_.destinations())
        people->statusClients().registerClient(client);
}

void WindowPeople::leave(const QZdestinationStatusClientRef& client)
{
    if (const auto people = node_.destinations())
        people->statusClients().unregisterClient(client);
}

} // namespace velloq
