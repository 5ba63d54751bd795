/*
 * Makes the Bonjour handler's parts for the system's DNS-SD. The lookups and the following of the
 * daemon share the one connection given to the factory, and each keeps it alive by a shared
 * pointer.
 */
#include "discovery/systembonjouradapters.h"

#include "discovery/avahiclient.h"
#include "discovery/qzbonjourbrowser.h"
#include "discovery/qzbonjourhandler.h"
#include "discovery/qzbonjourlookup.h"
#include "discovery/qzbonjourregistrar.h"

#include <utility>

namespace velloq {
namespace {

// Ties one registration with the daemon connection to an object's life: made by follow, ended by
// unwatch.
class avahiFollowing : public daemonFollowing {
public:
    avahiFollowing(std::shared_ptr<avahiConnection> connection, logger* log, std::function<void()> back)
        : connection_(std::move(connection))
        , id_(connection_->follow(log, std::move(back)))
    {
    }
    ~avahiFollowing() override { connection_->unwatch(id_); }
    // A copy would end the same registration a second time.
    avahiFollowing(const avahiFollowing&) = delete;
    avahiFollowing& operator=(const avahiFollowing&) = delete;

private:
    // Must stay declared before id_: members are initialised in this order, and id_ is obtained
    // through connection_ after the constructor's parameter has been moved from.
    std::shared_ptr<avahiConnection> connection_;
    int id_;
};

} // namespace

systemBonjourAdapters::systemBonjourAdapters(std::shared_ptr<avahiConnection> connection, logger* log)
    : connection_(std::move(connection))
    , log_(log)
{
}

std::unique_ptr<bonjourBrowser> systemBonjourAdapters::makeBrowser(QZbonjourHandler& handler)
{
    return std::make_unique<QZbonjourBrowser>(handler);
}

std::unique_ptr<bonjourLookup> systemBonjourAdapters::makeLookup(QZbonjourHandler& handler)
{
    return std::make_unique<QZbonjourLookup>(handler, connection_);
}

std::unique_ptr<bonjourRegistrar> systemBonjourAdapters::makeRegistrar(QZbonjourHandler& handler)
{
    return std::make_unique<QZbonjourRegistrar>(handler.log());
}

std::unique_ptr<daemonFollowing> systemBonjourAdapters::followDaemon(std::function<void()> back)
{
    return std::make_unique<avahiFollowing>(connection_, log_, std::move(back));
}

} // namespace velloq
