/*
 * Turns two notices from the node into application actions: a new name goes into the identity
 * settings, and a name clash opens a window.
 */
#include "app/appnodeclient.h"

#include "foundation/hash.h"
#include "settings/settingkeys.h"

#include <utility>

namespace velloq {

appNodeClient::appNodeClient(appParts& appParts)
    : parts(appParts)
{
}

void appNodeClient::QZnodeClientOwnNameChanged(const std::string& newName)
{
    if (!parts.theIdentity)
        return;
    aHash changes;
    changes.set(settingKey::name, newName);
    parts.theIdentity->applyChangesNoCallback(changes);
}

void appNodeClient::QZnodeClientNameInUse(const std::string& address)
{
    // The exchange stands last, so a notice without windows or node leaves the flag unset.
    if (parts.windows && parts.theNode && !std::exchange(nameInUseTold, true))
        parts.windows->showNameInUse(parts.theNode->myname(), address);
}

} // namespace velloq
