// The bevel button with a pop-up menu: its built icon (picture, arrow,
// count) and the darker pressed copy, the caption cut to fit, and its look
// after a press.
#include "ui/menus/menufakes.h"

#include "attachments/qzattacher.h"
#include "platform/exceptions.h"
#include "support/scratchfolder.h"
#include "ui/menus/bevelbutton.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velloq {
namespace {

using namespace velloq::testing;

bool isWhite(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y) == QColor(Qt::white);
}

bool anyDarkPixel(const QImage& image, const QRect& area)
{
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (!isWhite(image, x, y))
                return true;
    return false;
}

std::shared_ptr<QImage> redSquare(int side)
{
    auto made = std::make_shared<QImage>(side, side, QImage::Format_ARGB32);
    made->fill(QColor(200, 0, 0));
    return made;
}

class BevelButtonTest : public ::testing::Test {
protected:
    BevelButtonTest()
    {
        button.resize(100, 30);
        button.setSystemMenus(menus);
    }
    ChoosingQtMenus menus;
    bevelPopUp button;
};

// A 100 x 30 button with a 16 x 16 icon and count 3: a 96 x 26 picture,
// the icon at (2, 5), the arrow's rows from (86, 20)-(94, 20) down to the
// tip at (90, 24), and the count above it.
TEST_F(BevelButtonTest, TheIconCarriesThePictureTheArrowAndTheCount)
{
    button.setSmallNum(3);
    button.setIcon(redSquare(16));
    const QImage& icon = button.builtIcon();
    ASSERT_EQ(icon.size(), QSize(96, 26));
    EXPECT_EQ(icon.pixelColor(2, 5), QColor(200, 0, 0));
    EXPECT_EQ(icon.pixelColor(17, 20), QColor(200, 0, 0));
    EXPECT_TRUE(isWhite(icon, 1, 5));
    EXPECT_TRUE(isWhite(icon, 2, 4));
    EXPECT_TRUE(isWhite(icon, 18, 21));
    for (int i = 0; i <= 4; ++i) {
        const int y = 24 - i;
        SCOPED_TRACE(y);
        for (int x = 90 - i; x <= 90 + i; ++x)
            EXPECT_EQ(icon.pixelColor(x, y), QColor(Qt::black)) << x;
        EXPECT_TRUE(isWhite(icon, 89 - i, y));
        EXPECT_TRUE(isWhite(icon, 91 + i, y));
    }
    EXPECT_TRUE(isWhite(icon, 90, 25));
    // The count stands on its baseline 17, centred on the arrow.
    EXPECT_TRUE(anyDarkPixel(icon, QRect(84, 8, 13, 10)));
    EXPECT_FALSE(anyDarkPixel(icon, QRect(80, 18, 16, 2)));

    button.setSmallNum(0);
    EXPECT_FALSE(anyDarkPixel(button.builtIcon(), QRect(80, 0, 16, 19)));
    EXPECT_EQ(button.builtIcon().pixelColor(90, 24), QColor(Qt::black));
}

// The pressed copy has the same hue at a brightness divided by 1.8; white
// stays white.
TEST_F(BevelButtonTest, ThePressedIconIsADarkerCopy)
{
    button.setIcon(redSquare(16));
    const QImage& dimmed = button.builtIconDimmed();
    ASSERT_EQ(dimmed.size(), button.builtIcon().size());
    const QColor red = dimmed.pixelColor(5, 10);
    EXPECT_EQ(red.hsvHue(), 0);
    EXPECT_EQ(red.value(), static_cast<int>(200 / 1.8));
    EXPECT_TRUE(isWhite(dimmed, 1, 1));
    EXPECT_EQ(dimmed.pixelColor(90, 24), QColor(Qt::black));
}

TEST_F(BevelButtonTest, AnIconlessButtonOfSomeWidthCannotBuildItsIcon)
{
    EXPECT_THROW(button.setIcon(nullptr), NilObjectException);
    bevelPopUp empty;
    empty.resize(0, 30);
    EXPECT_NO_THROW(empty.setIcon(nullptr));
    bevelPopUp iconless;
    EXPECT_NO_THROW(iconless.setSmallNum(2));
    EXPECT_NO_THROW(iconless.refreshIcon());
}

// The attacher lists its items in the real button's menu, after what the
// menu held: a separator, then each item, enabled while it exists.
TEST(BevelButtonMenu, TheAttacherListsItsItemsInTheButtonsMenu)
{
    const ScratchFolder folder;
    const FolderItem here(folder / "here");
    const FolderItem gone(folder / "gone");
    std::ofstream(here.absolutePath()) << "h";
    std::ofstream(gone.absolutePath()) << "g";
    const auto button = std::make_shared<bevelPopUp>();
    button->Menu = std::make_shared<HCMenu>();
    button->Menu->Items.push_back(std::make_shared<ConItem>("Send"));
    QZattacher attacher(nullptr, nullptr, button);
    attacher.add(here);
    attacher.add(gone);
    std::filesystem::remove(gone.absolutePath());

    attacher.buildMenu(false);

    std::vector<std::pair<std::string, bool>> items;
    for (const ConItemRef& item : button->Menu->Items)
        items.emplace_back(item->Text, item->Enabled);
    EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{
                         {"Send", true}, {"-", true}, {"here", true}, {"gone", false}}));
    const auto fresh = std::make_shared<bevelPopUp>();
    QZattacher(nullptr, nullptr, fresh).buildMenu(false);
    EXPECT_FALSE(fresh->Menu) << "no items, no menu";
}

// Each character and the ellipsis are 10 pixels wide here.
TEST(BevelButtonCaption, TheCaptionIsCutToFitTheRoom)
{
    const auto width = [](const QString& text) { return static_cast<int>(text.size()) * 10; };
    const struct {
        const char* name;
        QString text;
        int room;
        QString shown;
    } cases[] = {
        {"fits", "abcdef", 66, "abcdef"},
        {"cut with an ellipsis", "abcdefghij", 66, u"abcde\u2026"_qs},
        {"one character and the ellipsis", "abcdefghij", 20, u"a\u2026"_qs},
        {"not even one character fits", "abcdefghij", 15, "ab"},
        {"the ellipsis alone does not fit", "abcdefghij", 10, "abcdefghij"},
        {"a character outside the basic plane stays whole", u"ab\U0001F600cdefgh"_qs, 40, u"ab\u2026"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bevelPopUp::fitCaption(c.text, c.room, width), c.shown);
    }
}

// With a 16-pixel icon on a 100-pixel button the room is 66 pixels; the
// caption shown is cut, the caption answered is whole.
TEST_F(BevelButtonTest, TheButtonShowsTheCutCaptionAndAnswersTheWholeOne)
{
    button.setIcon(redSquare(16));
    const std::string longCaption = "A caption far too long for a small button";
    button.setCaption(longCaption);
    EXPECT_EQ(button.getCaption(), longCaption);
    EXPECT_TRUE(button.text().endsWith(u'\u2026'));
    EXPECT_LE(QFontMetrics(button.font()).horizontalAdvance(button.text()), 66);
    button.setCaption("Ok");
    EXPECT_EQ(button.text(), "Ok");
}

// After a press the button shows its normal icon and is not pressed,
// whether or not an item was chosen.
TEST_F(BevelButtonTest, AfterAPressTheButtonIsNotPressed)
{
    button.setIcon(redSquare(16));
    auto menu = std::make_shared<HCMenu>();
    menu->Items.push_back(std::make_shared<ConItem>("Item"));
    button.Menu = menu;
    std::vector<std::string> events;
    button.MouseDown = [&](int x, int y) {
        events.push_back("MouseDown " + std::to_string(x) + "," + std::to_string(y));
    };
    button.Change = [&](HCMenu* chosen) { events.push_back(chosen ? "Change Item" : "Change none"); };
    bool pressedWhileShown = false;
    for (bool choose : {true, false}) {
        menus.choose = [&, choose](QMenu& root) {
            pressedWhileShown = button.isChecked();
            return choose ? actionAt(root, {"Item"}) : nullptr;
        };
        button.Event_MouseDown(4, 5);
        EXPECT_TRUE(pressedWhileShown);
        EXPECT_FALSE(button.isChecked());
    }
    EXPECT_EQ(events, (std::vector<std::string>{"MouseDown 4,5", "Change Item", "MouseDown 4,5", "Change none"}));
}

} // namespace
} // namespace velloq
