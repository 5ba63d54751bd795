// Hash text: a whole table as lines, per pair the key, CR LF and the value's
// typed-value line.
#include "foundation/serializable.h"

#include "platform/threads.h"

namespace velloq::hashStuff {

std::string serializeHash(hash& table)
{
    std::string text;
    const int n = table.len();
    for (int i = 0; i < n; ++i) {
        const std::string key = table.nthKey(i);
        text += key;
        text += "\r\n";
        text += SerializableStuff::serializeToString(table.get(key));
        yieldToOtherThreads();
    }
    return text;
}

namespace {

void readHashText(hash& table, const std::string& hashText, const SerializableStuff::ObjectTypeFilter* mayMake,
                  const serializableFactory* maker)
{
    // Other threads run at every pair and may change the caller's string.
    const std::string text = hashText;
    // Lines are paired strictly by position: a key line, then a value line.
    // A pair without a readable value is skipped; so is anything after the
    // last CR LF. The lines are read in place, as unserializeFromString reads
    // them, rather than consumed from the front, which would copy the rest of
    // the text at every pair.
    std::size_t position = 0;
    for (;;) {
        const std::size_t keyEnd = text.find("\r\n", position);
        if (keyEnd == std::string::npos)
            return;
        const std::string key = text.substr(position, keyEnd - position);
        position = keyEnd + 2;

        Variant value;
        const std::size_t valueEnd = text.find("\r\n", position);
        if (valueEnd != std::string::npos) {
            const std::string line = text.substr(position, valueEnd - position);
            // A line that does not read leaves the value nil: the key is skipped.
            SerializableStuff::typedStringToVariant(line, value, mayMake, maker);
            position = valueEnd + 2;
        }
        if (!value.isNil())
            table.set(key, value);
        yieldToOtherThreads();
    }
}

} // namespace

void unserializeHash(hash& table, const std::string& hashText)
{
    readHashText(table, hashText, nullptr, nullptr);
}

void unserializeHash(hash& table, const std::string& hashText, const SerializableStuff::ObjectTypeFilter& mayMake)
{
    readHashText(table, hashText, &mayMake, nullptr);
}

void unserializeHashMaking(hash& table, const std::string& hashText, const serializableFactory* maker,
                           const SerializableStuff::ObjectTypeFilter* mayMake)
{
    readHashText(table, hashText, mayMake, maker);
}

} // namespace velloq::hashStuff
