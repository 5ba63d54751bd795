#include "app/networkcipher.h"

#include "foundation/secretmemory.h"
#include "settings/settingkeys.h"
#include "transport/qzencryptionstandard.h"

#include <memory>
#include <string>

namespace velloq {

networkCipher networkCipher::of(OXnetworking& networking)
{
    if (!networking.get(settingKey::useEncryption).booleanValue())
        return {nullptr, missing::encryptionOff};
    std::string password = networking.get(settingKey::netPass).textValue();
    if (password.empty())
        return {nullptr, missing::noPassword};
    aHash defaults;
    OXnetworking::getDefaults(defaults);
    std::string builtIn = defaults.get(settingKey::netPass).textValue();
    networkCipher cipher{std::make_shared<QZencryptionStandard>(password), missing::none, password == builtIn};
    // The copies served once the key is derived.
    wipeText(password);
    wipeText(builtIn);
    return cipher;
}

} // namespace velloq
