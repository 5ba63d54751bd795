/*
 * Checks how a text style is stored, compared and applied, with in-memory fakes in place of real
 * controls. A TextAttributes holds values plus one flag per attribute, and the flag decides
 * whether the value is applied, left alone or, for bold, italic and underline, toggled. It reaches
 * a field through StyleTarget, whose TextStyle carries optional attributes: an empty one means
 * "mixed" when read and "do not change" when written. FakeField keeps a style per character, so
 * the tests can see exactly which characters changed. The last tests cover the font menu and the
 * family names it lists.
 */
#include "settings/textattributes.h"

#include "foundation/serializable.h"
#include "settings/fontutilities.h"
#include "settings/settingsobjects.h"
#include "support/settingsfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace velloq;

namespace {

// An edit field whose characters each carry their own style (ASCII text, so
// characters are bytes). A range of characters answers an attribute only
// when all of its characters share it.
struct CharacterStyle {
    std::string font = "Geneva";
    // A default TextAttributes has size 11, so a character still at 12 shows that no size was
    // applied to it.
    std::int32_t size = 12;
    Color color;
    bool bold = false;
    bool italic = false;
    bool underlined = false;
};

// Text and styles are parallel: the text is never edited after construction, so there is one style
// for each character. The selection is just a start and a length, which the selection range reads
// afresh on every call.
class FakeField : public StyledEditField {
public:
    explicit FakeField(std::string text)
        : text_(std::move(text))
        , styles_(text_.size())
    {
    }

    std::string text() const override { return text_; }
    std::int32_t textLength() const override { return static_cast<std::int32_t>(text_.size()); }
    StyleTarget& wholeField() override { return whole_; }
    StyleTarget& selection() override { return selected_; }
    std::int32_t selStart() const override { return start_; }
    // The start may equal the text length, which is an empty selection after the last character.
    // The length below is stored as given, and bounds() cuts it to the text when it is used.
    void setSelStart(std::int32_t start) override { start_ = std::clamp(start, 0, textLength()); }
    std::int32_t selLength() const override { return length_; }
    void setSelLength(std::int32_t length) override { length_ = length; }

    CharacterStyle& at(std::size_t i) { return styles_[i]; }
    void select(std::int32_t start, std::int32_t length)
    {
        setSelStart(start);
        setSelLength(length);
    }
    // The characters that are bold, as a picture: "..##." for characters 2 and 3.
    std::string boldPicture() const
    {
        std::string picture;
        for (const auto& s : styles_)
            picture += s.bold ? '#' : '.';
        return picture;
    }

private:
    class Range : public StyleTarget {
    public:
        Range(FakeField& field, bool whole)
            : field_(field)
            , whole_(whole)
        {
        }
        // Takes the first character's style and clears each attribute on which a later character
        // differs. The comparison is with the first character and not with the result, so an
        // attribute once cleared stays cleared. For TIMES followed by Geneva, both at size 12, the
        // font comes back empty and the size as 12.
        TextStyle currentStyle() const override
        {
            const auto [first, last] = bounds();
            // An empty range has no first character, and reading one would run past the end when
            // the selection sits behind the text.
            if (first >= last)
                return {};
            const CharacterStyle& s = field_.styles_[first];
            TextStyle t{s.font, s.size, s.color, s.bold, s.italic, s.underlined};
            for (std::size_t i = first + 1; i < last; ++i) {
                const CharacterStyle& o = field_.styles_[i];
                if (o.font != s.font)
                    t.font.reset();
                if (o.size != s.size)
                    t.size.reset();
                if (!(o.color == s.color))
                    t.color.reset();
                if (o.bold != s.bold)
                    t.bold.reset();
                if (o.italic != s.italic)
                    t.italic.reset();
                if (o.underlined != s.underlined)
                    t.underlined.reset();
            }
            return t;
        }
        // Writes only the attributes that hold a value, so characters with differing fonts keep
        // them when just bold is changed.
        void changeStyle(const TextStyle& change) override
        {
            const auto [first, last] = bounds();
            for (std::size_t i = first; i < last; ++i) {
                CharacterStyle& s = field_.styles_[i];
                if (change.font)
                    s.font = *change.font;
                if (change.size)
                    s.size = *change.size;
                if (change.color)
                    s.color = *change.color;
                if (change.bold)
                    s.bold = *change.bold;
                if (change.italic)
                    s.italic = *change.italic;
                if (change.underlined)
                    s.underlined = *change.underlined;
            }
        }

    private:
        // Gives a half-open range, first included and last not. In "abcdef" a selection of 2
        // characters from 2 gives 2 and 4; a length of 99 from 4 is cut to 4 and 6.
        std::pair<std::size_t, std::size_t> bounds() const
        {
            if (whole_)
                return {0, field_.text_.size()};
            // The cast cannot wrap, because setSelStart keeps the start at zero or above. The
            // length has no such limit, so a negative one is raised to zero before its own cast.
            const std::size_t first = static_cast<std::size_t>(field_.start_);
            const std::size_t last =
                std::min(field_.text_.size(), first + static_cast<std::size_t>(std::max(field_.length_, 0)));
            return {first, std::max(first, last)};
        }
        FakeField& field_;
        bool whole_;
    };

    // Has to stay declared before styles_: members are initialised in the order of declaration,
    // and the constructor sizes styles_ from text_.
    std::string text_;
    std::vector<CharacterStyle> styles_;
    std::int32_t start_ = 0;
    std::int32_t length_ = 0;
    // Both ranges hold a reference to this very object, so a FakeField is used in place and passed
    // by reference.
    Range whole_{*this, true};
    Range selected_{*this, false};
};

// A list box or drawing context: one style for everything.
class FakeTarget : public StyleTarget {
public:
    TextStyle currentStyle() const override { return style; }
    void changeStyle(const TextStyle& change) override
    {
        if (change.font)
            style.font = change.font;
        if (change.size)
            style.size = change.size;
        if (change.color)
            style.color = change.color;
        if (change.bold)
            style.bold = change.bold;
        if (change.italic)
            style.italic = change.italic;
        if (change.underlined)
            style.underlined = change.underlined;
    }
    // Every attribute starts with a value that the tests' styles do not use by default, so one
    // that was left alone can be recognised, such as the colour 1, 1, 1 of a list box.
    TextStyle style{"Courier", 9, Color{1, 1, 1}, false, false, false};
};

// The order is bold, font, italic, size, colour, underline, and the expected vectors in the tests
// depend on it.
std::vector<std::int32_t> flagsOf(const TextAttributes& s)
{
    return {s.boldFlags, s.fontFlags, s.italicFlags, s.sizeFlags, s.colorFlags, s.underlinedFlags};
}

// The flags are first all set to leave and then bold alone to apply; the other way round,
// setAllFlags would overwrite the bold flag. Used for applying, it makes text bold and changes
// nothing else; used for searching, it matches bold text of any font, size or colour.
TextAttributes boldOnly()
{
    TextAttributes style;
    style.setAllFlags(TextAttributes::leave);
    style.bold = true;
    style.boldFlags = TextAttributes::apply;
    return style;
}

class TextAttributesTest : public velloq::testing::SettingsTest {};

TEST_F(TextAttributesTest, ConstructorsFallBackToGenevaEleven)
{
    TextAttributes plain;
    EXPECT_EQ(plain.font, "Geneva");
    EXPECT_EQ(plain.size, 11);
    EXPECT_EQ(plain.theColor, Color{});
    EXPECT_FALSE(plain.bold || plain.italic || plain.underlined);
    EXPECT_EQ(flagsOf(plain), std::vector<std::int32_t>(6, 0));

    // Font and size fall back separately: an empty font becomes Geneva and a size of zero becomes
    // 11, while the other argument is kept.
    EXPECT_EQ(TextAttributes("", 0).font, "Geneva");
    EXPECT_EQ(TextAttributes("", 0).size, 11);
    EXPECT_EQ(TextAttributes("Times", 0).font, "Times");
    EXPECT_EQ(TextAttributes("Times", 0).size, 11);
    EXPECT_EQ(TextAttributes("", 14).size, 14);

    // Copying applies the same fallbacks to an empty font and a zero size. Colour, italic and the
    // flags are carried over as they are.
    TextAttributes odd;
    odd.font = "";
    odd.size = 0;
    odd.theColor = Color{9, 8, 7};
    odd.italic = true;
    odd.colorFlags = 2;
    const TextAttributes copy(odd);
    EXPECT_EQ(copy.font, "Geneva");
    EXPECT_EQ(copy.size, 11);
    EXPECT_EQ(copy.theColor, (Color{9, 8, 7}));
    EXPECT_TRUE(copy.italic);
    EXPECT_EQ(copy.colorFlags, 2);
}

TEST_F(TextAttributesTest, PayloadHoldsFourteenLinesAndReadsBack)
{
    TextAttributes style("Times", 12);
    style.theColor = Color{1, 2, 3};
    style.bold = true;
    style.underlined = true;
    style.boldFlags = 0;
    style.fontFlags = 1;
    style.italicFlags = 2;
    style.sizeFlags = 0;
    style.colorFlags = 1;
    style.underlinedFlags = 2;
    // The lines are font, size, three colour parts, bold, italic, underline and then the six
    // flags. The letter in front gives the kind of value: s for text, i for a number, b for a
    // boolean.
    EXPECT_EQ(style.serialize(),
              "sTimes\r\ni12\r\ni1\r\ni2\r\ni3\r\nbt\r\nbf\r\nbt\r\ni0\r\ni1\r\ni2\r\ni0\r\ni1\r\ni2\r\n");

    // Through the typed string, as a settings file holds it.
    std::string typed;
    ASSERT_TRUE(SerializableStuff::variantToTypedString(Variant(std::make_shared<TextAttributes>(style)), typed));
    Variant read;
    // The reader needs the factory to turn the type name in the typed string back into a
    // TextAttributes object.
    const myFactory settingsMaker;
    ASSERT_TRUE(SerializableStuff::typedStringToVariant(typed, read, nullptr, &settingsMaker));
    auto back = read.objectAs<TextAttributes>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->font, "Times");
    EXPECT_EQ(back->size, 12);
    EXPECT_EQ(back->theColor, (Color{1, 2, 3}));
    EXPECT_TRUE(back->bold && back->underlined && !back->italic);
    EXPECT_EQ(flagsOf(*back), flagsOf(style));
}

TEST_F(TextAttributesTest, DamagedPayloadIsRefusedAndChangesNothing)
{
    const std::string good = TextAttributes("Times", 12).serialize();
    // The undamaged payload has black as its colour and 0 for all flags. Hence the last "i0" line
    // is the underline flag, whose removal leaves thirteen lines, and the first one is the red
    // part.
    const std::string damaged[] = {
        good.substr(0, good.rfind("i0\r\n")), // a line short
        "i5\r\n" + good.substr(good.find("\r\n") + 2), // a number for the font
        std::string(good).replace(good.find("i0\r\n"), 4, "i300\r\n"), // red 300
        "",
    };
    for (const std::string& payload : damaged) {
        TextAttributes style("Courier", 9);
        // The payload that is a line short starts with a valid font and size, yet Courier and 9
        // remain. Values therefore reach the style only after the whole payload has been read.
        EXPECT_FALSE(style.unserialize(payload)) << payload;
        EXPECT_EQ(style.font, "Courier");
        EXPECT_EQ(style.size, 9);
    }
    EXPECT_TRUE(log.holds("text style"));
    // A damaged style is noted in the log and the user is not interrupted by a message.
    EXPECT_TRUE(app.messageBoxes.empty());
}

TEST_F(TextAttributesTest, SetAllFlagsLeavesFontSizeAndColourWithoutToggle)
{
    TextAttributes style;
    style.setAllFlags(TextAttributes::toggle);
    // Toggle has a meaning only for bold, italic and underline. Font, size and colour get 0, the
    // value that applies them.
    EXPECT_EQ(flagsOf(style), (std::vector<std::int32_t>{2, 0, 2, 0, 0, 2}));
    style.setAllFlags(TextAttributes::leave);
    EXPECT_EQ(flagsOf(style), std::vector<std::int32_t>(6, 1));
}

TEST_F(TextAttributesTest, ApplyingFollowsEachFlag)
{
    FakeField field("abcd");
    TextAttributes style("Times", 20);
    style.theColor = Color{9, 9, 9};
    style.italic = true;
    style.boldFlags = TextAttributes::toggle;
    style.sizeFlags = TextAttributes::toggle; // no toggle for a size: left alone
    style.underlinedFlags = 7; // any other value leaves it alone
    // Just one character is underlined, so the checks below would notice an underline that was set
    // as well as one that was cleared.
    field.at(0).underlined = true;

    style.setEditFieldStyle(field);
    EXPECT_EQ(field.at(0).font, "Times");
    EXPECT_EQ(field.at(3).color, (Color{9, 9, 9}));
    EXPECT_TRUE(field.at(2).italic);
    EXPECT_EQ(field.at(1).size, 12);
    EXPECT_TRUE(field.at(0).underlined);
    EXPECT_FALSE(field.at(1).underlined);
    EXPECT_EQ(field.boldPicture(), "####");

    // Toggling goes by what the field holds now: the first call found no bold and made everything
    // bold, this one finds all of it bold and clears it.
    style.setEditFieldStyle(field);
    EXPECT_EQ(field.boldPicture(), "....");
}

TEST_F(TextAttributesTest, SelectionStyleTouchesTheSelectionOnly)
{
    FakeField field("abcdef");
    field.select(2, 2);
    boldOnly().setEditFieldSelectionStyle(field);
    EXPECT_EQ(field.boldPicture(), "..##..");
    EXPECT_EQ(field.selStart(), 2);
    EXPECT_EQ(field.selLength(), 2);
}

TEST_F(TextAttributesTest, StyleWithEveryFlagLeaveChangesNothingAndMatchesAnything)
{
    TextAttributes style("Times", 30);
    style.bold = true;
    style.setAllFlags(TextAttributes::leave);
    FakeField field("ab");
    field.at(1).bold = true;
    style.setEditFieldStyle(field);
    EXPECT_EQ(field.boldPicture(), ".#");
    EXPECT_EQ(field.at(0).font, "Geneva");
    // The selection is partly bold and its font and size differ from the style's. It matches all
    // the same, because a flag of leave takes its attribute out of the comparison.
    field.select(0, 2);
    EXPECT_TRUE(style.isSelectionThisStyle(field));
}

// All flags of the style are 0, so each attribute is due to be applied. The list box gets the
// others but keeps its own colour, while the same style does change the colour of a drawing
// context.
TEST_F(TextAttributesTest, ListBoxNeverTakesTheColourAndDrawingDoes)
{
    TextAttributes style("Times", 14);
    style.theColor = Color{200, 0, 0};
    style.underlined = true;
    FakeTarget listBox;
    style.setListBoxStyle(listBox);
    EXPECT_EQ(listBox.style.font, "Times");
    EXPECT_EQ(listBox.style.size, 14);
    EXPECT_EQ(listBox.style.underlined, true);
    EXPECT_EQ(listBox.style.color, (Color{1, 1, 1}));

    FakeTarget graphics;
    style.setGraphicsStyle(graphics);
    EXPECT_EQ(graphics.style.color, (Color{200, 0, 0}));
}

TEST_F(TextAttributesTest, SelectionMatchesOnlyWhenEveryAppliedAttributeAgrees)
{
    FakeField field("abc");
    field.at(0).font = "TIMES";
    field.at(1).font = "TIMES";
    // Font names are compared without regard to case, so "times" matches the field's "TIMES".
    TextAttributes times("times", 12);
    times.setAllFlags(TextAttributes::leave);
    times.fontFlags = TextAttributes::apply;

    field.select(0, 2);
    EXPECT_TRUE(times.isSelectionThisStyle(field));
    field.select(1, 2); // TIMES and Geneva: no common font
    EXPECT_FALSE(times.isSelectionThisStyle(field));
    // The font still agrees here, but the characters have size 12. One applied attribute that
    // differs is enough for no match.
    times.sizeFlags = TextAttributes::apply;
    times.size = 13;
    field.select(0, 1);
    EXPECT_FALSE(times.isSelectionThisStyle(field));
}

TEST_F(TextAttributesTest, FindStyleGivesTheExactRunAndKeepsTheSelection)
{
    FakeField field("ab##cd##");
    for (std::size_t i : {2u, 3u, 6u, 7u})
        field.at(i).bold = true;
    field.select(1, 1);
    const TextAttributes bold = boldOnly();

    std::int32_t start = -1;
    std::int32_t length = -1;
    // The last argument is where the search begins; start and length are results. Bold characters
    // stand at 2, 3, 6 and 7, so a search from 0 gives 2 and 2.
    bold.findStyle(field, start, length, 0);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(length, 2);
    // Beginning inside a run gives only the rest of it: from 3 the result is start 3 and length 1,
    // without going back to 2.
    bold.findStyle(field, start, length, 3);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(length, 1);
    // A run that reaches the end: its own length, never more than remains.
    bold.findStyle(field, start, length, 4);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(length, 2);
    length = 99;
    // When nothing is found, start is set to the text length, here 8, and length keeps its earlier
    // value. A caller must therefore look at start before using length.
    bold.findStyle(field, start, length, 8);
    EXPECT_EQ(start, 8);
    EXPECT_EQ(length, 99);
    EXPECT_EQ(field.selStart(), 1);
    EXPECT_EQ(field.selLength(), 1);
}

TEST_F(TextAttributesTest, ReplaceRestylesEveryRunOfTheOldStyle)
{
    FakeField field("ab##cd##e");
    for (std::size_t i : {2u, 3u, 6u, 7u})
        field.at(i).bold = true;
    field.select(0, 0);
    TextAttributes red;
    red.setAllFlags(TextAttributes::leave);
    red.theColor = Color{255, 0, 0};
    red.colorFlags = TextAttributes::apply;

    // The second argument is the style to look for and the object itself is the style to give.
    // Both bold runs turn red, and neither the plain text between them nor the last character
    // does.
    red.setEditFieldStyleReplace(field, boldOnly());
    std::string reds;
    for (std::size_t i = 0; i < 9; ++i)
        reds += field.at(i).color == Color{255, 0, 0} ? 'r' : '.';
    EXPECT_EQ(reds, "..rr..rr.");
    EXPECT_EQ(field.selStart(), 0);
    EXPECT_EQ(field.selLength(), 0);

    // A style with every flag on leave matches any text, so replacing it restyles the whole field.
    TextAttributes anything;
    anything.setAllFlags(TextAttributes::leave);
    boldOnly().setEditFieldStyleReplace(field, anything);
    EXPECT_EQ(field.boldPicture(), "#########");
}

TEST_F(TextAttributesTest, AddressesInAFieldGetTheStyleAndTheirRanges)
{
    const std::string url = "http://x.org/ab";
    FakeField field("See " + url + " now");
    field.select(1, 2);
    // The vector starts with an entry of its own to show that results are appended and earlier
    // ones kept.
    std::vector<std::int32_t> ranges{7};
    boldOnly().setEditFieldURLstyle(field, 0, ranges);
    // The address begins at 4 and is 15 characters long. The second number of the pair is start
    // plus length plus one, here 20, and not the length.
    EXPECT_EQ(ranges, (std::vector<std::int32_t>{7, 4, 4 + 15 + 1}));
    EXPECT_EQ(field.boldPicture(), "...." + std::string(15, '#') + "....");
    EXPECT_EQ(field.selStart(), 1);
    EXPECT_EQ(field.selLength(), 2);

    FakeField plain("no address here");
    std::vector<std::int32_t> none;
    boldOnly().setEditFieldURLstyle(plain, 0, none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(plain.boldPicture(), std::string(15, '.'));
}

// Records the calls that fill a menu. Rows and fonts share an index, the first being the text
// shown and the second the font name behind it; selected stays at -1 until a row is chosen.
class FakeMenu : public FontMenu {
public:
    void addRow(const std::string& text, const std::string& font) override
    {
        rows.push_back(text);
        fonts.push_back(font);
    }
    void setListIndex(int index) override { selected = index; }
    std::vector<std::string> rows;
    std::vector<std::string> fonts;
    int selected = -1;
};

// Fonts as a Linux desktop lists them: one family from two makers, told
// apart by the maker in brackets.
class FakeFonts : public InstalledFonts {
public:
    int fontCount() const override { return static_cast<int>(names.size()); }
    std::string fontName(int index) const override { return names[static_cast<std::size_t>(index)]; }
    std::string defaultFamily() const override { return "DejaVu Sans"; }
    // Seven names make four families: the three Nimbus Sans entries fall together once the maker
    // is dropped, and Times and TIMES once case is ignored. The first occurrence decides both
    // place and spelling.
    std::vector<std::string> names{"Courier", "Nimbus Sans [URW ]", "DejaVu Sans", "Times", "Nimbus Sans [UKWN]",
                                   "TIMES",   "Nimbus Sans"};
};

TEST_F(TextAttributesTest, FontMenuListsEachFamilyOnceAndSelectsTheStylesFont)
{
    FakeFonts fonts;
    const std::vector<std::string> families{"Courier", "Nimbus Sans", "DejaVu Sans", "Times"};
    FakeMenu menu;
    // The stored name "times" selects the row "Times", at index 3 of the merged list and not of
    // the installed one.
    fontUtilities::fontUtilsFillFontMenu(menu, fonts, "times");
    EXPECT_EQ(menu.rows, families);
    EXPECT_EQ(menu.fonts, families);
    EXPECT_EQ(menu.selected, 3);

    FakeMenu nimbus;
    fontUtilities::fontUtilsFillFontMenu(nimbus, fonts, "Nimbus Sans");
    EXPECT_EQ(nimbus.selected, 1);
}

// A fresh install on a desktop without the default font: the pop-up names
// the font the list is really drawn in, and that row keeps the stored name.
TEST_F(TextAttributesTest, AFontThatIsNotInstalledIsShownAndDrawnInTheDesktopsDefault)
{
    FakeFonts fonts;
    FakeMenu menu;
    fontUtilities::fontUtilsFillFontMenu(menu, fonts, "Geneva");
    // The extra row comes on top of the four families and is the one selected.
    ASSERT_EQ(menu.rows.size(), 5u);
    EXPECT_EQ(menu.rows[0], "DejaVu Sans (desktop default)");
    EXPECT_EQ(menu.fonts[0], "Geneva");
    EXPECT_EQ(menu.selected, 0);

    // A missing family is replaced by the desktop's default; an installed one is returned in the
    // spelling it was asked for, as "times" shows.
    EXPECT_EQ(fontUtilities::shownFamily(fonts, "Geneva"), "DejaVu Sans");
    EXPECT_EQ(fontUtilities::shownFamily(fonts, "times"), "times");
    EXPECT_EQ(fontUtilities::shownFamily(fonts, "Nimbus Sans"), "Nimbus Sans");
    EXPECT_EQ(fontUtilities::familyOf("Nimbus Sans [URW ]"), "Nimbus Sans");
    // Brackets are dropped only as a suffix. In the middle of a name they belong to it.
    EXPECT_EQ(fontUtilities::familyOf("Brackets [in] Name"), "Brackets [in] Name");
}

} // namespace
