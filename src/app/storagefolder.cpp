/*
 * Gives the start-up its two folders and warns the user when a firewall would block the node's
 * port. The folder functions only forward to storageFolders. checkFirewall opens the settings as a
 * property list and portAllowed searches its rules; a wrong shape raises there and ends the check
 * quietly in checkFirewall.
 */
#include "app/storagefolder.h"

#include "foundation/list.h"
#include "foundation/plistfile.h"
#include "foundation/systemalerts.h"
#include "platform/dictionary.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "settings/storagefolders.h"

#include <string>

namespace velloq::storageFolder {
namespace {

// True when an enabled rule lists port. Raises when the settings are not of
// the expected shape.
bool portAllowed(const plistFile& settings, std::int32_t port)
{
    const DictionaryRef rules = settings.value("firewall").objectAs<Dictionary>();
    if (!rules)
        throw TypeMismatchException("firewall settings: \"firewall\" is no dictionary");
    for (int r = 0; r < rules->count(); ++r) {
        const DictionaryRef rule = rules->valueAt(r).objectAs<Dictionary>();
        if (!rule)
            throw TypeMismatchException("firewall settings: a rule is no dictionary");
        const Variant enable = rule->value("enable");
        // The kind is tested first, so only an integer 1 enables a rule. A rule left out here
        // never has its "port" examined, so a missing list there does not raise.
        if (enable.kind() == Variant::Kind::Integer && enable.integerValue() == 1) {
            const listRef ports = rule->value("port").objectAs<list>();
            if (!ports)
                throw TypeMismatchException("firewall settings: a rule's \"port\" is no list");
            for (int p = 0; p < ports->len(); ++p) {
                if (text::leadingNumber(ports->get(p).textValue()) == port)
                    return true;
                yieldToOtherThreads();
            }
        }
        yieldToOtherThreads();
    }
    // Also reached with no rules at all or only disabled ones, which leads to the alert.
    return false;
}

} // namespace

std::optional<FolderItem> getFolderStorage()
{
    return storageFolders::preferencesFolder();
}

std::optional<FolderItem> getFolderData()
{
    return storageFolders::dataFolder();
}

std::optional<FolderItem> firewallSettingsFile()
{
    return std::nullopt;
}

void checkFirewall(std::int32_t port, const std::optional<FolderItem>& settingsFile)
{
    try {
        if (!settingsFile || !settingsFile->exists())
            return;
        const plistFile settings(*settingsFile);
        // With the firewall off the rules are not read, so their shape does not matter.
        if (!settings.value("state").booleanValue())
            return;
        if (portAllowed(settings, port))
            return;
    } catch (const RuntimeException&) {
        // Settings that cannot be read say nothing about the port.
        return;
    }
    // Outside the try block, so an exception from showing the alert reaches the caller instead of
    // being taken for unreadable settings.
    SystemAlerts::SystemAlert(2, "Your firewall is disabling Velloq!",
                              "Please change your Firewall settings by going to the \"Sharing\" panel of your System "
                              "Preferences and adding an entry to allow communication on port "
                                  + std::to_string(port));
}

} // namespace velloq::storageFolder
