/*
 * Makes sure the user has a name before the identity settings are initialized. The constructor
 * opens the file through the base class, asks the welcome prompt when no text is stored, and hands
 * the resulting name to initialize as a default. A cancel returns before initialize, with
 * userCancel set and firstLaunch still false.
 */
#include "settings/vlquseridentity.h"

#include "foundation/osusername.h"
#include "settings/settingkeys.h"
#include "settings/settingslog.h"

#include "platform/exceptions.h"

namespace velloq {
namespace {

const char* const nameKey = settingKey::name;

} // namespace

settingTable VLQuserIdentity::table()
{
    static const settingRow rows[] = {
        {settingKey::name, Variant::Kind::Text, nullptr, settingListener::router},
    };
    return rows;
}

VLQuserIdentity::VLQuserIdentity(FolderItemRef dataFolder, WelcomePrompt& welcome)
    : preferences(dataFolder, nullptr, "identity", "prefs", "")
{
    // Read before initialize, because a file created there would otherwise count as an old one and
    // firstLaunch would stay false.
    const bool existed = file && file->exists();
    auto defaults = std::make_shared<aHash>();
    if (!get(nameKey).isText()) {
        // A missing name is the ordinary first start and goes unlogged; only a value of another
        // kind is reported.
        if (defined(nameKey))
            settingsLog::problem("identity file " + file->absolutePath() + " holds \"" + std::string(nameKey) + "\" as "
                                 + Variant::kindName(get(nameKey).kind()) + ", not text; asking for the name");
        std::string name = OSuserName::OSUserName();
        if (!welcome.init(name)) {
            userCancel = true;
            return;
        }
        defaults->set(nameKey, name);
    }
    getDefaults(*defaults);
    initialize(dataFolder, defaults, "identity", "prefs", "");
    firstLaunch = !existed && file && file->exists();
}

void VLQuserIdentity::getDefaults(hash& defaults)
{
    // Only a text is a name: anything else stays out, so that the name
    // the user just gave replaces it.
    if (const Variant stored = get(nameKey); stored.isText())
        defaults.set(nameKey, stored);
}

} // namespace velloq
