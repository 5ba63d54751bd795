/*
 * Replaces the node's announcement with a new one, once the name and packet are known to fit their
 * limits and the packet has its length in front.
 */
#include "discovery/qzbonjourregistrar.h"

#include "foundation/qzstuff.h"

namespace velloq {

bool QZbonjourRegistrar::register_(const std::string& name, const std::string& domain, std::int32_t port,
                                   const std::string& txt)
{
    // The earlier announcement goes first, also when the new one is refused.
    Close();
    if (name.empty() || name.size() > maxName || txt.size() > maxPacket) {
        QZstuff::QZNlog(log(), 3, "QZbonjour",
                        "not announced: the name takes " + std::to_string(name.size()) + " bytes (at most "
                            + std::to_string(maxName) + "), the packet " + std::to_string(txt.size()) + " (at most "
                            + std::to_string(maxPacket) + ")");
        return false;
    }
    // The limit of 255 lets the length fit one byte: a packet of 200 bytes gives a record of 201,
    // its first byte being 200.
    std::string record(1, static_cast<char>(txt.size()));
    record += txt;
    return Register(0, 0, name, serviceType, domain, "", port, record);
}

} // namespace velloq
