// What the log says of a DNS-SD failure: words a person reads, and the
// number that the libraries' documentation is searched by.
#include "discovery/dnssderrors.h"

#include <avahi-common/error.h>

#include <gtest/gtest.h>

namespace velloq {
namespace {

TEST(DNSSDErrors, ACodeIsToldInWordsWithItsNumberInParentheses)
{
    struct Case {
        std::int32_t code;
        const char* text;
    };
    for (const Case& c : {Case{-65537, "the DNS-SD daemon stopped or failed (-65537)"},
                          Case{-65548, "name conflict (-65548)"}, Case{-65540, "bad parameter (-65540)"},
                          Case{-65559, "bad time (-65559)"}, Case{-70000, "unrecognised error (-70000)"}})
        EXPECT_EQ(dnssdErrors::ofDNSSD(c.code), c.text);
    for (const Case& c :
         {Case{AVAHI_ERR_FAILURE, "operation failed (-1)"}, Case{AVAHI_ERR_TIMEOUT, "timeout reached (-15)"},
          Case{AVAHI_ERR_DISCONNECTED, "daemon connection failed (-23)"},
          Case{AVAHI_ERR_INVALID_ADDRESS, "invalid address (-14)"}})
        EXPECT_EQ(dnssdErrors::ofAvahi(c.code), c.text);
}

} // namespace
} // namespace velloq
