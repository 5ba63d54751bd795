// The source column of the log in words a person reads.
#include "foundation/logsources.h"

#include <gtest/gtest.h>

#include <string>

namespace velloq {
namespace {

TEST(LogSources, ClassesAndMembersBecomeWordsAndTheRestStays)
{
    // A known class name turns into words, and a member after a colon or dot is dropped. The
    // connection number in front stays. The spelling UDPnotifer is recognised as well as
    // UDPnotifier. Any other source, even an empty one, comes back unchanged.
    const struct {
        const char* source;
        const char* said;
    } cases[] = {
        {"connection 12 KW5endpoint:connected", "connection 12 network"},
        {"connection 3 QZsendConn", "connection 3 sending"},
        {"UDPnotifer", "UDP hellos"},
        {"UDPnotifier.handleData", "UDP hellos"},
        {"QZmessenger", "mail"},
        {"connection 7 QZreceiveConn:cipherHeader", "connection 7 receiving"},
        {"MacBinary", "MacBinary"},
        {"auto-save folder", "auto-save folder"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logSources::words(c.source), c.said) << c.source;
}

} // namespace
} // namespace velloq
