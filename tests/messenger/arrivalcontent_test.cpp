// A message's content digest, by which the record of messages taken knows
// a message again: what a relaying server or a resend changes leaves it as
// it was, and any change to what the message says makes another.
#include "messages/messagekeys.h"
#include "messages/qzmessage.h"
#include "messenger/arrivalcontent.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::messenger {
namespace {

// ann's note to bob and carl as it arrives straight from her, read as the
// receiving connection reads it.
QZmessageRef annsNote()
{
    auto message = std::make_shared<QZmessage>();
    // A list of pairs, not a map, so the keys go in as written and the order is the same each
    // time. The values are in the form a peer sends, some with a leading letter, such as
    // "sbob;carl" for the recipients.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{{"plat", "Linux"},
                                                                                     {"vers", "2.0"},
                                                                                     {"fromFlags", ""},
                                                                                     {"from", "ann"},
                                                                                     {"type", "msg"},
                                                                                     {"date", "1765700000"},
                                                                                     {"to", "sbob;carl"},
                                                                                     {"id", "s100"},
                                                                                     {"text", "sfirst note"},
                                                                                     {"encsCat", "count.1:name0.YQ=="},
                                                                                     {"OXtype", "smail"},
                                                                                     {"orig", "sann"}})
        message->decodeAndSetFromPeer(key, value);
    // The bundle's digest is no key of the message but a member beside them, so it is set apart
    // from the pairs.
    message->arrivedBundleDigest = "00112233445566778899aabbccddeeff";
    return message;
}

std::string contentDigest(QZmessage& message)
{
    // The bundle's digest is passed as its own argument, so changing or clearing the member
    // reaches the result even though no key changes.
    return arrivalContentDigests(message, message.arrivedBundleDigest).digest;
}

// A named change to a message; the name is printed when its check fails.
struct Change {
    const char* what;
    std::function<void(QZmessage&)> change;
};

// Each change is made to a fresh note and its digest compared with that of the untouched one, so
// changes never add up and a failure points to a single entry.
TEST(ArrivalContentTest, WhatChangesOnTheWayKeepsTheDigestAndWhatTheMessageSaysChangesIt)
{
    const std::string digest = contentDigest(*annsNote());

    const std::vector<Change> sameMessage = {
        {"relayed by a server, renumbered there",
         [](QZmessage& m) {
             // Some of these keys replace what the note had, and others, such as hopCount and
             // forward, are new to it. The author in orig stays as it was, since another author
             // must give another digest.
             m.set(messageKey::from, "server");
             m.set(messageKey::fromFlags, "s");
             m.set(messageKey::plat, "Other");
             m.set(messageKey::vers, "3.1");
             // Takes over the 100 that the note had as its id before the next line renumbers it.
             // The two are changed only together here, so the test says nothing of a new id
             // without idorig.
             m.set(messageKey::idorig, "100");
             m.set(messageKey::id, "4711");
             m.set(messageKey::Mreceived, "ann;server");
             m.set(messageKey::hopCount, 2);
             m.set(messageKey::forward, "server:bob");
         }},
        {"its keys in another order",
         [](QZmessage& m) {
             // The value has to be copied before the key is deleted. Deleting the key first is
             // what lets it lose its old place when it is set again.
             const Variant text = m.get(messageKey::text);
             m.deleteKey(messageKey::text);
             m.set(messageKey::text, text);
         }},
    };
    for (const Change& c : sameMessage) {
        const QZmessageRef copy = annsNote();
        c.change(*copy);
        EXPECT_EQ(contentDigest(*copy), digest) << c.what;
    }

    // One difference per entry. The last one adds a key the note does not have, so a pair cannot
    // be slipped in without changing the digest.
    const std::vector<Change> otherMessage = {
        {"another text", [](QZmessage& m) { m.set(messageKey::text, "second note"); }},
        {"another date", [](QZmessage& m) { m.set(messageKey::date, "1765700001"); }},
        {"other recipients", [](QZmessage& m) { m.set(messageKey::to, "bob"); }},
        {"another author", [](QZmessage& m) { m.set(messageKey::orig, "mallory"); }},
        {"another bundle", [](QZmessage& m) { m.arrivedBundleDigest = "ffeeddccbbaa99887766554433221100"; }},
        {"no bundle", [](QZmessage& m) { m.arrivedBundleDigest.clear(); }},
        {"another catalog", [](QZmessage& m) { m.decodeAndSetFromPeer(messageKey::encsCat, "count.1:name0.Yg=="); }},
        {"a pair more", [](QZmessage& m) { m.set("note", "x"); }},
    };
    for (const Change& c : otherMessage) {
        const QZmessageRef copy = annsNote();
        c.change(*copy);
        EXPECT_NE(contentDigest(*copy), digest) << c.what;
    }
}

} // namespace
} // namespace velloq::testing::messenger
