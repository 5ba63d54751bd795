// The small values the settings hold: the auto-save folder state, the
// login-item state and the IP scan range.
#include "foundation/serializable.h"
#include "platform/exceptions.h"
#include "settings/autosavestate.h"
#include "settings/ipscanrange.h"
#include "settings/settingsobjects.h"
#include "settings/startupitemsstate.h"
#include "settings/storagefolders.h"
#include "support/settingsfixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velloq;

namespace {

class SettingValuesTest : public velloq::testing::SettingsTest {};

// The desktop is $HOME/Desktop unless the user's folder settings (in the
// configuration folder) say otherwise; without one, the home folder, and no
// desktop folder is made for it.
TEST_F(SettingValuesTest, AutoSaveFolderDefaultsToTheDesktopOrTheHomeFolderWithoutOne)
{
    // Both variables have to point into the scratch folder before a state is constructed, because
    // the constructor works out the default location from them. Without this the running user's
    // own desktop settings would decide the path.
    const velloq::testing::ScopedEnvironment home("HOME", (scratch / "home").string());
    const velloq::testing::ScopedEnvironment config("XDG_CONFIG_HOME", (scratch / "config").string());
    std::filesystem::create_directories(scratch / "home");
    {
        const autoSaveState state;
        EXPECT_EQ(state.location, (scratch / "home" / "Velloq! Files").string());
        EXPECT_FALSE(state.retainCopy);
        EXPECT_FALSE(std::filesystem::exists(state.location));
        EXPECT_FALSE(std::filesystem::exists(scratch / "home" / "Desktop"));
    }
    std::filesystem::create_directories(scratch / "home" / "Desktop");
    const autoSaveState state;
    EXPECT_EQ(state.location, (scratch / "home" / "Desktop" / "Velloq! Files").string());
    EXPECT_FALSE(std::filesystem::exists(state.location));
}

TEST_F(SettingValuesTest, AutoSaveFolderRoundTripsAnyPath)
{
    auto state = std::make_shared<autoSaveState>("/home/ann/odd\\name\r\nwith line");
    state->retainCopy = true;
    std::string typed;
    ASSERT_TRUE(SerializableStuff::variantToTypedString(Variant(state), typed));
    Variant read;
    const myFactory settingsMaker;
    ASSERT_TRUE(SerializableStuff::typedStringToVariant(typed, read, nullptr, &settingsMaker));
    auto back = read.objectAs<autoSaveState>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->location, state->location);
    // Only the location is part of the payload. The flag was set to true above and still reads
    // back as false, and the copy constructor below drops it in the same way.
    EXPECT_FALSE(back->retainCopy);

    const autoSaveState copy(state);
    EXPECT_EQ(copy.location, state->location);
    EXPECT_FALSE(copy.retainCopy);
    EXPECT_THROW(autoSaveState(std::shared_ptr<autoSaveState>()), NilObjectException);
}

TEST_F(SettingValuesTest, AutoSaveFolderRefusesAPayloadWithoutAnAbsolutePath)
{
    // The payloads are, in order, no line at all, a line without its line end, a relative path and
    // an empty path. Each is refused before the location is touched.
    for (const char* payload : {"", "s/no/line/end", "srelative/folder\r\n", "s\r\n"}) {
        autoSaveState state("/kept");
        EXPECT_FALSE(state.unserialize(payload)) << payload;
        EXPECT_EQ(state.location, "/kept");
    }
    EXPECT_TRUE(log.holds("auto-save folder"));
}

TEST_F(SettingValuesTest, LoginItemStateReadsItsTwoLines)
{
    EXPECT_EQ(startupItemsState(true, true).serialize(), "bt\r\nbt\r\n");
    struct Case {
        const char* payload;
        bool ok;
        bool launch;
        bool inBackground;
    };
    // The state starts as true and true, so a kept field can be told from a cleared one. A third
    // line is ignored, a missing second line keeps its field, an empty payload clears both, and a
    // line of the wrong kind refuses the payload with nothing changed.
    for (const Case& c :
         {Case{"bt\r\nbf\r\nbt\r\n", true, true, false}, Case{"bt\r\n", true, true, true}, Case{"", true, false, false},
          Case{"i1\r\nbt\r\n", false, true, true}, Case{"bt\r\nsyes\r\n", false, true, true}}) {
        startupItemsState state(true, true);
        EXPECT_EQ(state.unserialize(c.payload), c.ok) << c.payload;
        EXPECT_EQ(state.launch, c.launch) << c.payload;
        EXPECT_EQ(state.inBackground, c.inBackground) << c.payload;
    }
}

TEST_F(SettingValuesTest, ScanRangeTextForm)
{
    IPscanRange range;
    // Text before the address is skipped and the marker may be a capital T; serialize writes it as
    // a small t. The comment runs to the end, comma included.
    ASSERT_TRUE(range.unserialize(" junk 192.168.1.10-20:3548:T=office, 2nd floor"));
    EXPECT_EQ(range.prefix, "192.168.1.");
    EXPECT_EQ(range.ipstart, 10);
    EXPECT_EQ(range.ipend, 20);
    EXPECT_EQ(range.port, 3548);
    EXPECT_TRUE(range.active);
    EXPECT_EQ(range.userComment, "office, 2nd floor");
    EXPECT_EQ(range.serialize(), "192.168.1.10-20:3548:t=office, 2nd floor");

    // One text lacks the t: marker, the other ends at 4 after starting at 5. A refused text leaves
    // the range read earlier in place.
    EXPECT_FALSE(range.unserialize("10.0.0.1-2:80=x"));
    EXPECT_FALSE(range.unserialize("10.0.0.5-4:80:t=x"));
    EXPECT_EQ(range.prefix, "192.168.1.");
    EXPECT_EQ(range.ipend, 20);
}

} // namespace
