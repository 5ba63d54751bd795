/*
 * Stores a text style, applies it to controls and searches edit fields for it. Each attribute has
 * a value and a flag, and the flag decides whether applying sets it, toggles it or leaves it
 * alone. The setters all go through applyTo, while the searches test the selection with
 * isSelectionThisStyle. Since an edit field shows the style of a part only through its selection,
 * the operations that walk a field move the selection about and put it back at the end.
 */
#include "settings/textattributes.h"

#include "foundation/stringutilities.h"
#include "settings/settingslog.h"

#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <algorithm>
#include <array>

namespace velloq {
namespace {

// Must match the values listed in serialize() and the reads in unserialize(); with fewer values
// than this, the array would end in empty Variants.
constexpr std::size_t payloadLines = 14;

// Gives the new state of bold, italic or underlined, or nothing when the flag is neither apply nor
// toggle. A toggle of a mixed run, whose current state is absent, counts as off and gives true: a
// half bold selection first becomes bold throughout, and the next toggle clears it.
std::optional<bool> styleChange(std::int32_t flag, bool value, const std::optional<bool>& current)
{
    if (flag == TextAttributes::apply)
        return value;
    if (flag == TextAttributes::toggle)
        return !current.value_or(false);
    return std::nullopt;
}

// Reads the payload's lines strictly, so that a damaged setting is refused
// instead of reaching a control as a value it cannot show.
class PayloadReader {
public:
    explicit PayloadReader(std::string payload)
        : rest_(std::move(payload))
    {
    }

    bool next(Variant::Kind kind, Variant& value)
    {
        ++line_;
        // Emptied first, so that a value left from an earlier line cannot pass for this one.
        value = Variant();
        if (SerializableStuff::unserializeFromString(rest_, value, true) == 0)
            return refuse("has no line " + std::to_string(line_));
        if (value.kind() != kind)
            return refuse("holds a " + std::string(Variant::kindName(value.kind())) + " on line "
                          + std::to_string(line_) + " where a " + Variant::kindName(kind) + " belongs");
        return true;
    }

    // The next line's value, which must be of kind, read through get.
    template <class Out> bool take(Variant::Kind kind, Out (Variant::*get)() const, Out& out)
    {
        Variant value;
        if (!next(kind, value))
            return false;
        // Reached only for a line of the right kind; after a refusal out keeps what it held.
        out = (value.*get)();
        return true;
    }

    bool text(std::string& out) { return take(Variant::Kind::Text, &Variant::textValue, out); }
    bool integer(std::int32_t& out) { return take(Variant::Kind::Integer, &Variant::integerValue, out); }
    bool boolean(bool& out) { return take(Variant::Kind::Boolean, &Variant::booleanValue, out); }

    bool component(std::uint8_t& out)
    {
        std::int32_t value = 0;
        if (!integer(value))
            return false;
        // Checked before the cast, which would wrap silently: 256 would become 0 and -1 would
        // become 255.
        if (value < 0 || value > 255)
            return refuse("holds the colour component " + std::to_string(value) + " on line " + std::to_string(line_));
        out = static_cast<std::uint8_t>(value);
        return true;
    }

private:
    // Returns false so that a caller can log and fail in one statement.
    bool refuse(const std::string& why)
    {
        settingsLog::problem("text style " + why + "; refused");
        return false;
    }

    std::string rest_;
    int line_ = 0;
};

// The field's selection as an operation found it, to be put back at its end.
class KeptSelection {
public:
    explicit KeptSelection(StyledEditField& field)
        : field_(field)
        , start_(field.selStart())
        , length_(field.selLength())
    {
    }
    void restore()
    {
        // The start goes back before the length, because a selection is cut at the end of the
        // text. In a text of 10 characters with the selection now at 9, setting a kept length of 5
        // first would leave 1.
        field_.setSelStart(start_);
        field_.setSelLength(length_);
    }

private:
    StyledEditField& field_;
    std::int32_t start_;
    std::int32_t length_;
};

} // namespace

TextAttributes::TextAttributes(const std::string& fontName, std::int32_t fontSize)
{
    // An empty name or a size of 0 means not given, and the field keeps its initial value.
    if (!fontName.empty())
        this->font = fontName;
    if (fontSize != 0)
        this->size = fontSize;
}

// Font and size pass through the constructor above, so an empty font or a zero size in other is
// replaced by the initial value here.
TextAttributes::TextAttributes(const TextAttributes& other)
    : TextAttributes(other.font, other.size)
{
    theColor = other.theColor;
    bold = other.bold;
    italic = other.italic;
    underlined = other.underlined;
    boldFlags = other.boldFlags;
    fontFlags = other.fontFlags;
    italicFlags = other.italicFlags;
    sizeFlags = other.sizeFlags;
    colorFlags = other.colorFlags;
    underlinedFlags = other.underlinedFlags;
}

std::string TextAttributes::serialize()
{
    // The order is the stored format. The flags follow an order of their own, unlike that of the
    // values: bold, font, italic, size, colour, underlined.
    const std::array<Variant, payloadLines> values = {font,
                                                      size,
                                                      std::int32_t(theColor.red),
                                                      std::int32_t(theColor.green),
                                                      std::int32_t(theColor.blue),
                                                      bold,
                                                      italic,
                                                      underlined,
                                                      boldFlags,
                                                      fontFlags,
                                                      italicFlags,
                                                      sizeFlags,
                                                      colorFlags,
                                                      underlinedFlags};
    std::string payload;
    for (const Variant& value : values)
        payload += SerializableStuff::serializeToString(value);
    return payload;
}

bool TextAttributes::unserialize(const std::string& payload)
{
    TextAttributes read;
    PayloadReader reader(payload);
    const bool complete = reader.text(read.font) && reader.integer(read.size) && reader.component(read.theColor.red)
                          && reader.component(read.theColor.green) && reader.component(read.theColor.blue)
                          && reader.boolean(read.bold) && reader.boolean(read.italic) && reader.boolean(read.underlined)
                          && reader.integer(read.boldFlags) && reader.integer(read.fontFlags)
                          && reader.integer(read.italicFlags) && reader.integer(read.sizeFlags)
                          && reader.integer(read.colorFlags) && reader.integer(read.underlinedFlags);
    if (!complete)
        return false;
    // Field by field, past the copy constructor, which would put Geneva in
    // place of an empty font name.
    font = read.font;
    size = read.size;
    theColor = read.theColor;
    bold = read.bold;
    italic = read.italic;
    underlined = read.underlined;
    boldFlags = read.boldFlags;
    fontFlags = read.fontFlags;
    italicFlags = read.italicFlags;
    sizeFlags = read.sizeFlags;
    colorFlags = read.colorFlags;
    underlinedFlags = read.underlinedFlags;
    return true;
}

std::string TextAttributes::type() const
{
    return "TextAttributes";
}

void TextAttributes::setAllFlags(std::int32_t flag)
{
    boldFlags = flag;
    italicFlags = flag;
    underlinedFlags = flag;
    // Only the three on/off attributes have an opposite to toggle to. Font, size and colour keep
    // the flags they had, so any of them already on apply is still applied.
    if (flag == toggle)
        return;
    fontFlags = flag;
    sizeFlags = flag;
    colorFlags = flag;
}

void TextAttributes::applyTo(StyleTarget& target, bool withColor) const
{
    // Read before anything changes, since a toggle depends on the present state. The changes are
    // then handed over in one call, and attributes left absent stay as each character has them.
    const TextStyle current = target.currentStyle();
    TextStyle change;
    if (fontFlags == apply)
        change.font = font;
    if (sizeFlags == apply)
        change.size = size;
    if (withColor && colorFlags == apply)
        change.color = theColor;
    change.underlined = styleChange(underlinedFlags, underlined, current.underlined);
    change.bold = styleChange(boldFlags, bold, current.bold);
    change.italic = styleChange(italicFlags, italic, current.italic);
    target.changeStyle(change);
}

void TextAttributes::setEditFieldStyle(StyledEditField& field) const
{
    applyTo(field.wholeField(), true);
}

void TextAttributes::setEditFieldSelectionStyle(StyledEditField& field) const
{
    applyTo(field.selection(), true);
}

void TextAttributes::setListBoxStyle(StyleTarget& listBox) const
{
    // Without colour: the list box keeps its own even when colorFlags is apply.
    applyTo(listBox, false);
}

void TextAttributes::setGraphicsStyle(StyleTarget& graphics) const
{
    applyTo(graphics, true);
}

// Compares only the attributes whose flag is apply; a toggle flag is not tested, and a style with
// no apply flag matches every selection. An attribute that is mixed across the selection is absent
// and so never equals a value, which makes a partly bold selection fail a test for bold.
bool TextAttributes::isSelectionThisStyle(StyledEditField& field) const
{
    const TextStyle selected = field.selection().currentStyle();
    if (fontFlags == apply && !(selected.font && text::equalsIgnoringCase(*selected.font, font)))
        return false;
    if (sizeFlags == apply && selected.size != size)
        return false;
    if (colorFlags == apply && selected.color != theColor)
        return false;
    if (underlinedFlags == apply && selected.underlined != underlined)
        return false;
    if (boldFlags == apply && selected.bold != bold)
        return false;
    if (italicFlags == apply && selected.italic != italic)
        return false;
    return true;
}

// A run is in this style when each of its characters is, so the run is
// grown one character at a time: each test looks at one character, and a
// run is found in time linear in its length.
void TextAttributes::findStyle(StyledEditField& field, std::int32_t& start, std::int32_t& length,
                               std::int32_t from) const
{
    KeptSelection kept(field);
    field.setSelLength(1);
    for (std::int32_t a = std::max<std::int32_t>(from, 0); a < field.textLength(); ++a) {
        field.setSelStart(a);
        const bool found = isSelectionThisStyle(field);
        yieldToOtherThreads();
        if (!found)
            continue;
        // The end is exclusive. If characters 2 and 3 match and 4 does not, end stops at 4, and
        // the caller gets start 2 and length 2.
        std::int32_t end = a + 1;
        while (end < field.textLength()) {
            field.setSelStart(end);
            const bool inRun = isSelectionThisStyle(field);
            yieldToOtherThreads();
            if (!inRun)
                break;
            ++end;
        }
        start = a;
        length = end - a;
        kept.restore();
        return;
    }
    // A start equal to the text length tells the caller that nothing was found; length is left
    // untouched.
    start = field.textLength();
    kept.restore();
}

void TextAttributes::setEditFieldStyleReplace(StyledEditField& field, const TextAttributes& oldStyle) const
{
    KeptSelection kept(field);
    std::int32_t next = 0;
    for (;;) {
        std::int32_t start = 0;
        std::int32_t length = 0;
        oldStyle.findStyle(field, start, length, next);
        if (start >= field.textLength())
            break;
        // The search resumes behind the run just restyled. A run at 3 of length 4 gives 7, so the
        // loop moves on even if the new style still matches the old one, as it does when they
        // differ only in attributes that oldStyle does not test.
        next = start + length;
        field.setSelStart(start);
        field.setSelLength(length);
        setEditFieldSelectionStyle(field);
        yieldToOtherThreads();
    }
    kept.restore();
}

void TextAttributes::setEditFieldURLstyle(StyledEditField& field, std::int32_t from,
                                          std::vector<std::int32_t>& ranges) const
{
    KeptSelection kept(field);
    std::int32_t position = from;
    // findURL takes position as the place to search from and returns the find in position and
    // found. The text is fetched again for each search.
    std::int32_t found = 0;
    // An empty find would never move on; findURL gives none, but the loop
    // must end whatever it is given.
    while (stringUtilities::findURL(field.text(), position, found) && found > 0) {
        field.setSelStart(position);
        field.setSelLength(found);
        setEditFieldSelectionStyle(field);
        // Two numbers are appended per address, after whatever ranges already holds. A find at 4
        // of length 10 adds 4 and 15, and the next search starts at 14.
        ranges.push_back(position);
        position += found;
        ranges.push_back(position + 1);
        yieldToOtherThreads();
    }
    kept.restore();
}

} // namespace velloq
