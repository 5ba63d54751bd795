#pragma once
// A text style that is stored as a setting (type tag "TextAttributes") and
// applied to edit fields, list boxes and drawing contexts: font, size,
// colour, bold, italic, underline, and beside each a flag that says how
// applying the style treats that attribute of its target.
#include "foundation/serializable.h"
#include "platform/object.h"
#include "platform/variant.h"
#include "settings/styletargets.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class TextAttributes : public Object, public Serializable {
public:
    // How applying the style treats one attribute. Toggle inverts bold,
    // italic and underline and leaves font, size and colour alone; any value
    // other than apply and toggle leaves the attribute alone.
    enum Flag : std::int32_t { apply = 0, leave = 1, toggle = 2 };

    // Geneva 11, black, plain, every flag apply.
    TextAttributes() = default;
    // The default style with this font unless it is empty and this size unless it is 0.
    TextAttributes(const std::string& fontName, std::int32_t fontSize);
    // A copy of other, made through the (font, size) constructor: a copy of
    // a style without a font is in Geneva, one of size 0 is of size 11.
    TextAttributes(const TextAttributes& other);
    TextAttributes& operator=(const TextAttributes&) = delete;

    // Fourteen typed-value lines: font, size, red, green, blue, bold, italic,
    // underlined, then the flags of bold, font, italic, size, colour and underline.
    std::string serialize() override;
    // Reads a payload written by serialize. A payload with fewer lines, or a
    // line of another kind (or a colour component outside 0 to 255), is
    // refused with a log line and changes nothing.
    bool unserialize(const std::string& payload) override;
    std::string type() const override;

    // The flags of bold, italic and underline become flag; those of font,
    // size and colour too, except for toggle, which they do not have.
    void setAllFlags(std::int32_t flag);

    void setEditFieldStyle(StyledEditField& field) const;
    void setEditFieldSelectionStyle(StyledEditField& field) const;
    // Font, size, bold, italic and underline; never the colour.
    void setListBoxStyle(StyleTarget& listBox) const;
    // Font, size, bold, italic, underline and the colour as the foreground colour.
    void setGraphicsStyle(StyleTarget& graphics) const;

    // True when the field's selection has every attribute whose flag is apply
    // (fonts compared ignoring case); a style without such an attribute
    // matches any selection.
    bool isSelectionThisStyle(StyledEditField& field) const;
    // The first run of characters in this style at or after offset from:
    // its start and length. When there is none, start becomes the text's
    // length and length is left alone. The field's selection is kept.
    void findStyle(StyledEditField& field, std::int32_t& start, std::int32_t& length, std::int32_t from) const;
    // Gives every run of text in oldStyle (judged by oldStyle's flags) this
    // style (applied by this style's flags). The field's selection is kept.
    void setEditFieldStyleReplace(StyledEditField& field, const TextAttributes& oldStyle) const;
    // Styles every web and mail address in the field's text from offset from
    // on, and appends to ranges each address's offset and its end plus one.
    // The field's selection is kept.
    void setEditFieldURLstyle(StyledEditField& field, std::int32_t from, std::vector<std::int32_t>& ranges) const;

    std::int32_t size = 11;
    std::string font = "Geneva";
    Color theColor;
    bool italic = false;
    bool bold = false;
    bool underlined = false;
    std::int32_t boldFlags = apply;
    std::int32_t fontFlags = apply;
    std::int32_t italicFlags = apply;
    std::int32_t sizeFlags = apply;
    std::int32_t colorFlags = apply;
    std::int32_t underlinedFlags = apply;

private:
    void applyTo(StyleTarget& target, bool withColor) const;
};

using TextAttributesRef = std::shared_ptr<TextAttributes>;

} // namespace velloq
