// The tables of the settings files: what each row promises holds, and the
// questions the rest of the program asks of them.
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"
#include "settings/settingkeys.h"
#include "settings/settingtable.h"
#include "settings/vlquseridentity.h"

#include "platform/text.h"
#include "support/settingsfixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace velloq;

namespace {

using SettingTableTest = velloq::testing::SettingsTest;

struct NamedTable {
    const char* file;
    settingTable rows;
};

const NamedTable tables[] = {
    {"networking", OXnetworking::table()},
    {"preferences", OXprefs::table()},
    {"identity", VLQuserIdentity::table()},
};

// A default of another type than its row says would be replaced by the
// default on every start (a stored value of another kind gives way to it).
TEST_F(SettingTableTest, EveryDefaultIsOfItsRowsTypeAndEveryKeyIsNamedOnce)
{
    std::set<std::string> seen;
    for (const NamedTable& table : tables) {
        for (const settingRow& row : table.rows) {
            SCOPED_TRACE(std::string(table.file) + ": " + row.key);
            EXPECT_TRUE(seen.insert(text::fold(row.key)).second);
            if (row.makeDefault) {
                EXPECT_EQ(row.makeDefault().kind(), row.type);
            }
        }
    }
}

TEST_F(SettingTableTest, TheServerMaySetOnlyKeysItsRowAllowsWhateverTheirCase)
{
    struct Case {
        settingTable table;
        const char* key;
        bool allowed;
    };
    const Case cases[] = {
        {OXnetworking::table(), settingKey::useUDPscan, true},
        {OXnetworking::table(), "USEUDPSCAN", true},
        {OXnetworking::table(), settingKey::netPass, false},
        {OXnetworking::table(), settingKey::autoSpell, false},
        {OXprefs::table(), settingKey::autoSpell, true},
        {OXprefs::table(), settingKey::File, false},
        {OXprefs::table(), "no such key", false},
        {OXprefs::table(), "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settingTables::serverMaySet(c.table, c.key), c.allowed) << c.key;
}

// The object that acts on a key's changes hears that key and no other.
TEST_F(SettingTableTest, AListenerIsRegisteredForTheKeysItsRowsName)
{
    struct Heard : prefsClient {
        void prefChanged(const std::string& key, const Variant&, const Variant&) override { keys.push_back(key); }
        std::vector<std::string> keys;
    };
    OXnetworking networking(folder());
    auto timer = std::make_shared<Heard>();
    networking.registerPrefClient(timer, OXnetworking::table(), settingListener::scanTimer);

    networking.set(settingKey::scheduleScan, true);
    networking.set(settingKey::scheduleScanTimeUnit, std::int32_t(1));
    networking.set(settingKey::listenPort, std::int32_t(4000));
    networking.set(settingKey::useUDPscan, false);

    EXPECT_EQ(timer->keys, (std::vector<std::string>{"scheduleScan", "scheduleScanTimeUnit"}));
}

} // namespace
