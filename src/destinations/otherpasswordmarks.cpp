/*
 * Two in-memory sets hold folded names and addresses met with another network password. Marking or
 * clearing a name refreshes the clients only when the set really changed; forgetting a name and
 * changing addresses stay silent.
 */
#include "destinations/otherpasswordmarks.h"

#include "destinations/destinationstatusclients.h"
#include "platform/text.h"

namespace velloq {

OtherPasswordMarks::OtherPasswordMarks(DestinationStatusClients& clients)
    : told(clients)
{
}

bool OtherPasswordMarks::usesOtherPassword(const std::string& name) const
{
    return names.contains(text::fold(name));
}

bool OtherPasswordMarks::metAt(const std::string& address) const
{
    return addresses.contains(address);
}

bool OtherPasswordMarks::mark(const std::string& name)
{
    if (!names.insert(text::fold(name)).second)
        return false;
    told.refresh("");
    return true;
}

bool OtherPasswordMarks::clear(const std::string& name)
{
    if (names.erase(text::fold(name)) == 0)
        return false;
    told.refresh("");
    return true;
}

void OtherPasswordMarks::forget(const std::string& name)
{
    names.erase(text::fold(name));
}

bool OtherPasswordMarks::noteAddress(const std::string& address)
{
    // The size is tested first, so with 256 addresses held nothing more is inserted: false means
    // full or already noted.
    return addresses.size() < maxAddresses && addresses.insert(address).second;
}

void OtherPasswordMarks::clearAddress(const std::string& address)
{
    addresses.erase(address);
}

} // namespace velloq
