// Receiving actions: their text forms, how they come back from a settings
// file, and the copies and field changes the preferences window makes.
#include "platform/exceptions.h"
#include "settings/autosavestate.h"
#include "settings/receivingaction.h"
#include "settings/settingsobjects.h"
#include "support/testapplication.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

class ReceivingActions : public ::testing::Test {
protected:
    static FTreceivingActionRef fileAction(const std::string& folder)
    {
        return std::make_shared<FTreceivingAction>(true, false, true, "Velloq! Strum", 90,
                                                   std::make_shared<autoSaveState>(folder));
    }

    // The object that the action's typed string reads back as, or nullptr.
    template <class T> static std::shared_ptr<T> readBack(const std::string& typed)
    {
        Variant value;
        const myFactory settingsMaker;
        SerializableStuff::typedStringToVariant(typed, value, nullptr, &settingsMaker);
        return value.objectAs<T>();
    }

    testing::TestApplication application;
};

TEST_F(ReceivingActions, PayloadIsIconAlertSoundActiveSoundVolume)
{
    receivingAction action(true, false, true, "Velloq! Strum", 90);

    EXPECT_EQ(action.serialize(), "bt\r\nbf\r\nbt\r\nsVelloq! Strum\r\ni90\r\n");

    receivingAction copy;
    ASSERT_TRUE(copy.unserialize(action.serialize()));
    EXPECT_TRUE(copy.icon);
    EXPECT_FALSE(copy.alert);
    EXPECT_TRUE(copy.soundActive);
    EXPECT_EQ(copy.sound, "Velloq! Strum");
    EXPECT_EQ(copy.volume, 90);
}

TEST_F(ReceivingActions, FileActionBeginsWithItsFolderAndReadsBackIntoANewOne)
{
    auto action = fileAction("/home/ann/Velloq! Files");

    const std::string payload = action->serialize();
    EXPECT_EQ(payload.rfind("oautoSaveState.s/home/ann/Velloq! Files\\n\r\n", 0), 0u) << payload;

    std::string typed;
    ASSERT_TRUE(SerializableStuff::variantToTypedString(action, typed));
    auto copy = readBack<FTreceivingAction>(typed);
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->myAutoSaveState);
    EXPECT_NE(copy->myAutoSaveState, action->myAutoSaveState);
    EXPECT_EQ(copy->myAutoSaveState->location, "/home/ann/Velloq! Files");
    EXPECT_EQ(copy->sound, "Velloq! Strum");
    EXPECT_EQ(copy->volume, 90);
}

TEST_F(ReceivingActions, StoredActionsThatCannotBeUsedAreRefused)
{
    // Each would leave the program with an action it cannot act on; the
    // reader gets nothing, and the settings file's default takes its place.
    const char* refused[] = {
        "oreceivingAction.bt\\nbf\\nbt\\nsStrum\\n", // the volume line is missing
        "oreceivingAction.bt\\nbf\\nbt\\nsStrum\\nsloud\\n", // the volume is no number
        "oreceivingAction.c1.2.3\\nbf\\nbt\\nsStrum\\ni90\\n", // a colour for a flag
        "oreceivingActionFT.bt\\nbf\\nbt\\nsStrum\\ni90\\nbt\\n", // no auto-save folder first
        "oreceivingActionFT.oautoSaveState.srelative\\\\n\\nbt\\nbf\\nbt\\nsStrum\\ni90\\n", // not a folder path
    };
    for (const char* typed : refused) {
        EXPECT_FALSE(readBack<receivingAction>(typed)) << typed;
    }
    EXPECT_TRUE(application.quitCodes.empty());
}

TEST_F(ReceivingActions, SetNewValueNamesOneFieldIgnoringCase)
{
    FTreceivingAction action;
    action.setNewValue("SOUNDTYPE", Variant("Pop"));
    action.setNewValue("soundVolumeType", Variant(std::int32_t(40)));
    action.setNewValue("iconType", Variant(true));
    action.setNewValue("alert", Variant(true));
    action.setNewValue("soundActiveType", Variant(true));
    action.setNewValue("volume", Variant(std::int32_t(99)));

    EXPECT_EQ(action.sound, "Pop");
    EXPECT_EQ(action.volume, 40);
    EXPECT_TRUE(action.icon);
    EXPECT_TRUE(action.alert);
    EXPECT_TRUE(action.soundActive);

    auto folder = std::make_shared<autoSaveState>("/tmp/in");
    action.setNewValue("autoSaveStateType", Variant(folder));
    EXPECT_EQ(action.myAutoSaveState, folder) << "the very object, not a copy";
    folder->location = "/tmp/elsewhere";
    EXPECT_EQ(action.myAutoSaveState->location, "/tmp/elsewhere");

    EXPECT_THROW(action.setNewValue("autoSaveStateType", Variant(std::make_shared<receivingAction>())),
                 IllegalCastException);
}

TEST_F(ReceivingActions, CopyOfAFileActionSharesNothing)
{
    auto original = fileAction("/home/ann/in");

    FTreceivingAction copy(original);

    EXPECT_NE(copy.myAutoSaveState, original->myAutoSaveState);
    EXPECT_EQ(copy.myAutoSaveState->location, "/home/ann/in");
    EXPECT_EQ(copy.serialize(), original->serialize());

    original->myAutoSaveState.reset();
    EXPECT_THROW(FTreceivingAction{original}, NilObjectException);
}

} // namespace
} // namespace velloq
