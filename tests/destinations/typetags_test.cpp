// Every type tag of the program's stored objects reads back from its typed
// string into an object of the right class with the same content, made by
// the maker of its owner: the settings, a node's people, a node's messages.
#include "destinations/qzdestination.h"
#include "messages/oxfhash.h"
#include "messages/qzmessage.h"
#include "settings/autosavestate.h"
#include "settings/receivingaction.h"
#include "settings/settingsobjects.h"
#include "settings/startupitemsstate.h"
#include "settings/textattributes.h"
#include "settings/windowstate.h"
#include "settings/windowstatealert.h"
#include "settings/windowstatemain.h"
#include "support/testapplication.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

namespace velloq {
namespace {

// Holds one maker for each owner of stored objects. The application is declared first, so it
// exists before the makers and outlives them.
class TypeTags : public ::testing::Test {
protected:
    velloq::testing::TestApplication app;
    const myFactory settings;
    const serializableFactoryRef people = destinationMaker(nullptr);
    const serializableFactoryRef messages = messageMaker(FolderItem(), nullptr);
};

// One object of each tag, with content that differs from an empty object's.
std::vector<ObjectRef> oneOfEachTag()
{
    auto style = std::make_shared<TextAttributes>("Courier", 14);
    style->bold = true;
    style->theColor = Color{255, 128, 0};

    auto plain = std::make_shared<windowState>();
    plain->top = 100, plain->left = 50, plain->height = 189, plain->width = 130, plain->visible = true;
    auto main = std::make_shared<VelloqWinState>();
    // Sets a position as well as fields of the main window's own, so that both kinds must survive
    // the trip.
    main->top = 40, main->windowMainHomeEdge = 2, main->windowMainHomeState = 1, main->windowMainMbVisible = true;
    auto alert = std::make_shared<alertWinState>();
    alert->left = 300, alert->width = 220;

    auto person = std::make_shared<QZdestination>("ann", "mac", "2.0", "s", 3000.0, nullptr);
    person->nickname = "Annie";
    // A line break and a backslash are escaped by the record and once more by the typed string, so
    // both layers have to be undone in turn.
    person->userComments = "line one\r\nline \\two";
    person->TCPIPdest->ipAddr = "127.0.0.2";
    person->TCPIPdest->available = true;
    person->displayColor = Color{12, 34, 56};
    person->lastTimeSeenByMe = 2000;

    auto message = std::make_shared<QZmessage>();
    message->set("from", "ann");
    message->set("text", "hello\r\nthere");

    // The order must match the tags and makers in the test below, which pairs the three lists by
    // index. The FTreceivingAction carries another stored object, an autoSaveState, inside it.
    return {
        style,
        plain,
        main,
        std::make_shared<startupItemsState>(true, false),
        std::make_shared<receivingAction>(true, false, true, "Velloq! Zoom", 75),
        std::make_shared<FTreceivingAction>(true, true, false, "Velloq! Strum", 90,
                                            std::make_shared<autoSaveState>("/home/ann/in")),
        std::make_shared<autoSaveState>("/home/ann/Velloq! Files"),
        alert,
        person,
        message,
    };
}

TEST_F(TypeTags, EveryTagReadsBackAsItsClassWithItsContent)
{
    // Some tags differ from the class name: oxWinState stands for VelloqWinState, stus for
    // startupItemsState and receivingActionFT for FTreceivingAction. Stored data holds the tag, so
    // a class may be renamed but its tag must stay.
    const std::vector<std::string> tags = {
        "TextAttributes",    "windowState",   "oxWinState",    "stus",   "receivingAction",
        "receivingActionFT", "autoSaveState", "alertWinState", "QZdest", "QZme"};
    // The first eight tags belong to the settings, the last two to the people and the messages.
    // The pointers are borrowed from the fixture, which outlives the loop.
    const std::vector<const serializableFactory*> makers = {&settings,    &settings,     &settings, &settings,
                                                            &settings,    &settings,     &settings, &settings,
                                                            people.get(), messages.get()};
    const std::vector<ObjectRef> objects = oneOfEachTag();
    // Stops the test here if an entry was added to one list alone, since the loop would otherwise
    // index past the end of a shorter one.
    ASSERT_EQ(objects.size(), tags.size());
    ASSERT_EQ(makers.size(), tags.size());

    for (std::size_t i = 0; i < objects.size(); ++i) {
        auto original = std::dynamic_pointer_cast<Serializable>(objects[i]);
        ASSERT_TRUE(original);
        EXPECT_EQ(original->type(), tags[i]);

        std::string typed;
        ASSERT_TRUE(SerializableStuff::variantToTypedString(objects[i], typed)) << tags[i];
        Variant read;
        ASSERT_TRUE(SerializableStuff::typedStringToVariant(typed, read, nullptr, makers[i])) << tags[i];
        ASSERT_TRUE(read.isObject()) << typed;
        // typeid on this reference gives the class of the object itself, not Object. It must match
        // exactly, so a copy made as a base class fails, which a dynamic cast to that base would
        // let pass.
        const Object& copy = *read.objectValue();
        EXPECT_EQ(typeid(copy), typeid(*objects[i])) << tags[i];
        // Compares the pointers: reading must make a new object and not hand back the original.
        EXPECT_NE(read.objectValue(), objects[i]);
        EXPECT_EQ(read.objectAs<Serializable>()->serialize(), original->serialize()) << tags[i];
    }
    EXPECT_TRUE(app.quitCodes.empty());
}

TEST_F(TypeTags, EachMakerMakesItsOwnTagsIgnoringCaseAndNothingElse)
{
    // The cast gives null both when no object was made and when it is of another class, so one
    // check covers the two.
    EXPECT_TRUE(std::dynamic_pointer_cast<alertWinState>(settings.serializableFactoryNew("ALERTWINSTATE")));
    EXPECT_TRUE(std::dynamic_pointer_cast<VelloqWinState>(settings.serializableFactoryNew("oxwinstate")));
    // A tag that belongs to another owner gives null, and not some default object.
    EXPECT_FALSE(settings.serializableFactoryNew("QZdest"));
    EXPECT_FALSE(settings.serializableFactoryNew("QZme"));

    auto person = std::dynamic_pointer_cast<QZdestination>(people->serializableFactoryNew("qzDEST"));
    ASSERT_TRUE(person);
    // A new person starts blank. Since a short text leaves the fields it does not hold alone,
    // anything preset here would pass for something that was read.
    EXPECT_EQ(person->name, "");
    EXPECT_EQ(person->platform, "");
    EXPECT_EQ(person->version, "");
    EXPECT_EQ(person->flags, "");
    EXPECT_EQ(person->lastTimeSeenByAnyone, 0);
    EXPECT_FALSE(people->serializableFactoryNew("windowState"));
    EXPECT_FALSE(people->serializableFactoryNew("QZme"));

    EXPECT_TRUE(std::dynamic_pointer_cast<QZmessage>(messages->serializableFactoryNew("qzME")));
    EXPECT_FALSE(messages->serializableFactoryNew("QZdest"));
    EXPECT_FALSE(messages->serializableFactoryNew("TextAttributes"));
}

} // namespace
} // namespace velloq
