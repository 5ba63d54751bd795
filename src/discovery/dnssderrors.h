#pragma once
// Words for the error codes that DNS service discovery answers with, for the
// log: the words first, then the number in parentheses, which is what a
// search of the libraries' documentation needs.
#include <cstdint>
#include <string>

namespace velloq::dnssdErrors {

// A code of the DNS-SD calls (browsing and registering).
std::string ofDNSSD(std::int32_t code);
// A code of Avahi's own client API (resolving, the connection to the daemon).
std::string ofAvahi(int code);

} // namespace velloq::dnssdErrors
