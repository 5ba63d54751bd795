#pragma once
// The variant value held by tables, lists and messages: nil, a 32-bit integer,
// a double, a boolean, a text, a colour or a reference to an object.
#include "platform/object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace velloq {

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

class Variant {
public:
    enum class Kind { Nil, Integer, Double, Boolean, Text, Color, Object };

    Variant() = default;
    Variant(std::nullptr_t) {}
    Variant(std::int32_t value)
        : value_(value)
    {
    }
    Variant(double value)
        : value_(value)
    {
    }
    Variant(bool value)
        : value_(value)
    {
    }
    Variant(std::string value)
        : value_(std::move(value))
    {
    }
    Variant(const char* value)
        : value_(std::string(value))
    {
    }
    Variant(Color value)
        : value_(value)
    {
    }
    Variant(ObjectRef value);
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Variant(std::shared_ptr<T> value)
        : Variant(std::static_pointer_cast<Object>(std::move(value)))
    {
    }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNil() const { return kind() == Kind::Nil; }
    bool isText() const { return kind() == Kind::Text; }
    bool isObject() const { return kind() == Kind::Object; }

    // Conversions as the framework makes them: numbers convert among
    // themselves and from their text; anything else raises
    // TypeMismatchException naming the kind found.
    std::int32_t integerValue() const;
    double doubleValue() const;
    bool booleanValue() const;
    Color colorValue() const;
    ObjectRef objectValue() const;
    // The value as text: texts as they are, numbers in decimal, booleans as
    // "True"/"False", colours as "&hRRGGBB", nil and objects as "".
    std::string textValue() const;

    template <class T> std::shared_ptr<T> objectAs() const
    {
        if (kind() != Kind::Object)
            return nullptr;
        return std::dynamic_pointer_cast<T>(std::get<ObjectRef>(value_));
    }

    // Same kind and same value; objects compare by identity, texts byte-wise.
    friend bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

    static const char* kindName(Kind kind);

private:
    std::variant<std::monostate, std::int32_t, double, bool, std::string, Color, ObjectRef> value_;
};

} // namespace velloq
