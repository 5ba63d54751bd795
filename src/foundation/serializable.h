#pragma once
// The one text form of values: CRLF escaping, typed strings (a tag and a
// body on one line), typed-value lines and hash text (a whole table as
// lines). Objects take part through `Serializable`; a reader is given the
// `serializableFactory` that makes the empty objects of the type tags it may read.
#include "foundation/hash.h"
#include "platform/variant.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloq {

class Serializable {
public:
    virtual ~Serializable() = default;
    // The object's state as a payload text, by convention one typed-value line per field.
    virtual std::string serialize() = 0;
    // Takes the state from a payload written by serialize; true on success.
    virtual bool unserialize(const std::string& payload) = 0;
    // The type tag that names the class in the text; holds no ".".
    virtual std::string type() const = 0;
};

namespace CRLFstuff {
// Backslash becomes two backslashes and CR LF becomes backslash n; nothing else changes.
std::string CRLFencoder(std::string_view text);
std::string CRLFdecoder(std::string_view text);
} // namespace CRLFstuff

// Makes the empty object of a type tag for a reader. Each reader is given
// the factory of what its text may hold, made for the objects' owner (a
// node's people and messages, the settings); a reader without one reads
// plain values only, and an object in its text as one of an unknown type.
class serializableFactory {
public:
    virtual ~serializableFactory() = default;
    // A new object of the class for the tag, in its empty state; nullptr
    // for a tag this factory does not make.
    virtual ObjectRef serializableFactoryNew(const std::string& typeTag) const = 0;
};
using serializableFactoryRef = std::shared_ptr<const serializableFactory>;

namespace SerializableStuff {
// Whether an object of the type tag may be made, for a reader that knows
// which kinds of object its text may hold (a value from a peer).
using ObjectTypeFilter = std::function<bool(const std::string& typeTag)>;

// The factories of a reader whose text holds the objects of several
// owners, by type tag (compared ignoring case). Whoever owns the reader
// fills it and hands it to the reader as its factory; there is no table
// shared by the process.
class registry final : public serializableFactory {
public:
    // The factory for the tag from now on, in place of an earlier one.
    void RegisterSerializableFactory(const std::string& typeTag, serializableFactoryRef factory);
    // The registered factory's object for the tag; nullptr for a tag
    // nobody registered.
    ObjectRef NewSerializableObject(const std::string& typeTag) const;
    ObjectRef serializableFactoryNew(const std::string& typeTag) const override
    {
        return NewSerializableObject(typeTag);
    }

private:
    std::vector<std::pair<std::string, serializableFactoryRef>> factories;
};

bool variantToTypedString(const Variant& value, std::string& out);
bool typedStringToVariant(const std::string& text, Variant& out);
// As above, but the filter is asked about every object's type tag first: a
// refused one is never made (out is nil and the answer false).
bool typedStringToVariant(const std::string& text, Variant& out, const ObjectTypeFilter& mayMake);
// As above, through the filter when there is one, with every object made by
// maker when there is one.
bool typedStringToVariant(const std::string& text, Variant& out, const ObjectTypeFilter* mayMake,
                          const serializableFactory* maker);
// The typed-value line: the typed string and CR LF (CR LF alone for a value without one).
std::string serializeToString(const Variant& value);
// Reads the first line of text into out. 0 when text holds no CR LF; otherwise
// the line's length plus 2. With consume, the line is removed from text.
int unserializeFromString(std::string& text, Variant& out, bool consume);
// As above, with every object made by maker (when there is one).
int unserializeFromString(std::string& text, Variant& out, bool consume, const serializableFactory* maker);
} // namespace SerializableStuff

namespace hashStuff {
std::string serializeHash(hash& table);
void unserializeHash(hash& table, const std::string& text);
// As above, with every value read through the filter's typedStringToVariant.
void unserializeHash(hash& table, const std::string& text, const SerializableStuff::ObjectTypeFilter& mayMake);
// As above, with every object the filter (when given) lets through made by
// maker.
void unserializeHashMaking(hash& table, const std::string& text, const serializableFactory* maker,
                           const SerializableStuff::ObjectTypeFilter* mayMake = nullptr);
} // namespace hashStuff

} // namespace velloq
