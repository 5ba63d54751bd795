// The pairs of a catalog: every key is found by any spelling of its case
// and by nothing else, however it went in, whether it is an item's key, grouped with the other
// keys of its item, or any other; and what a peer's count makes a reader
// hold stays within a peer's bounds.
#include "bundle/attachmentscatalog.h"
#include "bundle/catalogpairs.h"
#include "platform/exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace velloq {
namespace {

const std::vector<std::string> itemKeys = {"name",      "size",     "offset",       "bundle_len", "encoding",
                                           "created",   "modified", "nameEncoding", "folderID",   "carbonPermissions",
                                           "icn_index", "bndlbit",  "icon"};

// Keys that look like an item's and are other keys, each with a value of its own.
const std::vector<std::string> otherKeys = {"count", "icon_count", "compressed", "name",
                                            "3",     "name3x",     "name03",     "names3",
                                            "na3",   "size-3",     "Grüße3",     "x" + std::string(80, '7')};

std::string valueOf(const std::string& key, int item)
{
    return key + "=" + std::to_string(item);
}

TEST(CatalogPairs, EveryKeyIsFoundIgnoringCaseAndNoOtherForIt)
{
    constexpr int items = 3000;
    // Set one by one into an index that grows or was sized first, or added
    // as new keys that the index takes in at the next search, with a search
    // half-way.
    for (const std::string mode : {"grown", "reserved", "added new"}) {
        SCOPED_TRACE(mode);
        catalogPairs pairs;
        if (mode == "reserved")
            pairs.reserve(items * itemKeys.size() + otherKeys.size());
        const auto put = [&](const std::string& key, const std::string& value) {
            if (mode == "added new")
                pairs.addNew(key, value);
            else
                pairs.setValue(key, value);
        };
        for (const std::string& key : otherKeys)
            put(key, valueOf(key, -1));
        for (int item = 0; item < items; ++item) {
            for (const std::string& key : itemKeys)
                put(key + std::to_string(item), valueOf(key, item));
            if (item == items / 2) {
                EXPECT_EQ(pairs.value("size" + std::to_string(item)), valueOf("size", item));
            }
        }
        ASSERT_EQ(pairs.count(), static_cast<int>(items * itemKeys.size() + otherKeys.size()));

        for (int item = 0; item < items; item += 7) {
            for (const std::string& key : itemKeys) {
                const std::string spelt = key + std::to_string(item);
                std::string upper = spelt;
                for (char& c : upper)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                EXPECT_EQ(pairs.value(spelt), valueOf(key, item)) << spelt;
                EXPECT_EQ(pairs.value(upper), valueOf(key, item)) << upper;
            }
        }
        for (const std::string& key : otherKeys)
            EXPECT_EQ(pairs.value(key), valueOf(key, -1)) << key;
        EXPECT_EQ(pairs.value("GRÜße3"), valueOf("Grüße3", -1));
        for (const std::string& absent : {"name" + std::to_string(items), std::string("name-1"), std::string("name00"),
                                          std::string("size03"), std::string("bndlbit"), std::string("4")})
            EXPECT_FALSE(pairs.hasKey(absent)) << absent;

        // A later value replaces the earlier one and keeps the first spelling
        // and place; a key removed is gone, and no other with it.
        pairs.setValue("SIZE12", "changed");
        pairs.remove("name12");
        EXPECT_EQ(pairs.value("size12"), "changed");
        EXPECT_FALSE(pairs.hasKey("name12"));
        EXPECT_EQ(pairs.value("created12"), valueOf("created", 12));
        EXPECT_EQ(pairs.value("name13"), valueOf("name", 13));
        std::vector<std::string> keys;
        pairs.forEach([&](std::string_view key, std::string_view) { keys.emplace_back(key); });
        const auto size12 = std::find(keys.begin(), keys.end(), "size12");
        ASSERT_NE(size12, keys.end());
        EXPECT_EQ(*(size12 - 1), "icon11");
        EXPECT_EQ(*(size12 + 1), "offset12");
    }
}

TEST(CatalogPairs, AKeyWithADotIsRefused)
{
    catalogPairs pairs;
    EXPECT_THROW(pairs.setValue("name.3", "x"), OutOfBoundsException);
    EXPECT_EQ(pairs.count(), 0);
}

// A count read from a peer sizes the reader's index at once, but never
// beyond the entries that a peer's catalog may hold, whatever it claims, nor
// far ahead of the entries that have arrived.
TEST(CatalogPairs, APeersCountSizesTheIndexNoFurtherThanAPeersCatalogMayHold)
{
    const auto heldAfter = [](const std::string& text) {
        attachmentsCatalog::Reader reader(attachmentsCatalog::maxEntriesFromPeer, attachmentsCatalog::maxPairFromPeer);
        reader.read(text);
        return reader.heldBytes();
    };
    const std::size_t unsized = heldAfter("count.x:name0.YQ==");
    const std::size_t sized = heldAfter("count.1000:name0.YQ==");
    const std::size_t most =
        heldAfter("count." + std::to_string(attachmentsCatalog::maxEntriesFromPeer) + ":name0.YQ==");
    EXPECT_GT(sized, unsized + 1000 * attachmentsCatalog::mostEntriesPerItem * 4);
    // The index of a slot for each entry sized ahead, at most three quarters
    // of them in use.
    EXPECT_LE(most, unsized + attachmentsCatalog::entriesSizedAhead * 4 * 4 / 3 * 2);
    for (const std::string count : {"99999999999", "18446744073709551615", "99999999999999999999999"}) {
        EXPECT_LE(heldAfter("count." + count + ":name0.YQ=="), most) << count;
        EXPECT_LE(heldAfter("COUNT." + count), attachmentsCatalog::maxHeldFromPeer) << count;
    }
}

} // namespace
} // namespace velloq
