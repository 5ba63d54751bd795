#include "app/networkcipher.h"

#include "transport/qzencryptionstandard.h"

#include <memory>
#include <string>

namespace velloq {

networkCipher networkCipher::of(OXnetworking& networking)
{
    if (!networking.get("useEncryption").booleanValue())
        return {nullptr, missing::encryptionOff};
    const std::string password = networking.get("netPass").textValue();
    if (password.empty())
        return {nullptr, missing::noPassword};
    aHash defaults;
    OXnetworking::getDefaults(defaults);
    return {std::make_shared<QZencryptionStandard>(password), missing::none,
            password == defaults.get("netPass").textValue()};
}

} // namespace velloq
