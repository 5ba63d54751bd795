/*
 * Decides whether the node gets a cipher: the setting is checked first, then the password, and
 * either refusal comes back without a cipher but with the words for it. A built-in password is
 * logged but still used.
 */
#include "app/networkcipher.h"

#include "foundation/qzstuff.h"
#include "foundation/secretmemory.h"
#include "settings/settingkeys.h"
#include "transport/qzencryptionstandard.h"

#include <memory>
#include <string>

namespace velloq::networkCipher {

QZnodeCipher QZnodeClientMakeCrypter(OXnetworking& networking, logger* log)
{
    // The refusals stay in these words: peers show them to their users.
    if (!networking.get(settingKey::useEncryption).booleanValue())
        return {nullptr, false, "encryption is not used here"};
    std::string password = networking.get(settingKey::netPass).textValue();
    if (password.empty()) {
        QZstuff::QZNlog(log, 3, "", "encryption is not used: no network password is set");
        return {nullptr, false, "no network password is set here"};
    }
    // Fresh defaults give the built-in password to compare with, whatever the settings now hold.
    aHash defaults;
    OXnetworking::getDefaults(defaults);
    std::string builtIn = defaults.get(settingKey::netPass).textValue();
    if (password == builtIn)
        QZstuff::QZNlog(log, 3, "",
                        "the network password is the built-in one, which every copy of Velloq holds: "
                        "set one of your own under Preferences, Networking");
    // Made before the wiping below, because the cipher is keyed from the password text.
    QZnodeCipher cipher{std::make_shared<QZencryptionStandard>(password), true, {}};
    // The copies served once the key is derived.
    wipeText(password);
    wipeText(builtIn);
    return cipher;
}

} // namespace velloq::networkCipher
