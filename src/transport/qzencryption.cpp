#include "transport/qzencryption.h"

#include "foundation/betastuff.h"

namespace velloq {

std::string QZencryption::encryptBlock(std::string_view data)
{
    return std::string(data);
}

std::optional<std::string> QZencryption::decryptBlock(std::string_view data)
{
    return std::string(data);
}

std::string QZencryption::encryptForSend(std::string_view data)
{
    try {
        const std::string enciphered = encryptBlock(data);
        return std::to_string(enciphered.size()) + "." + enciphered;
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "encryptForSend");
        return {};
    }
}

std::string QZencryption::type() const
{
    return {};
}

} // namespace velloq
