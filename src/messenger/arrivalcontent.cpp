#include "messenger/arrivalcontent.h"

#include "bundle/attachmentscatalog.h"
#include "foundation/serializable.h"
#include "foundation/stringutilities.h"
#include "messages/messagekeys.h"
#include "platform/text.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace velloq {
namespace {

// 16 bytes of digest, as 32 hex digits.
constexpr std::size_t digestBytes = 16;

bool changesOnTheWay(const std::string& key)
{
    using namespace messageKey;
    for (const char* name : {id, idorig, plat, vers, fromFlags, from, hopCount, forward, Mreceived, encs, encsMac})
        if (text::equalsIgnoringCase(key, name))
            return true;
    return false;
}

// Pieces are gathered and digested in runs: a catalog of a large drop is
// a million short ones.
class Digest {
public:
    Digest() { crypto_generichash_init(&state_, nullptr, 0, digestBytes); }
    // Each piece after its length, so that no two ways of cutting the same
    // bytes into pieces read alike.
    void add(std::string_view bytes)
    {
        for (int shift = 0; shift < 64; shift += 8)
            run_.push_back(static_cast<char>((static_cast<std::uint64_t>(bytes.size()) >> shift) & 0xff));
        run_.append(bytes);
        if (run_.size() >= runBytes)
            flush();
    }
    std::string hex()
    {
        flush();
        unsigned char digest[digestBytes];
        crypto_generichash_final(&state_, digest, sizeof digest);
        char text[2 * digestBytes + 1];
        sodium_bin2hex(text, sizeof text, digest, sizeof digest);
        return text;
    }

private:
    static constexpr std::size_t runBytes = 64u << 10;

    void flush()
    {
        crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(run_.data()), run_.size());
        run_.clear();
    }

    crypto_generichash_state state_;
    std::string run_;
};

// The value as the message text carries it.
void addValue(Digest& digest, const std::string& key, const Variant& value)
{
    if (text::equalsIgnoringCase(key, messageKey::type)) {
        digest.add(value.textValue());
    } else if (text::equalsIgnoringCase(key, messageKey::date)) {
        digest.add(stringUtilities::doubleToString(value.doubleValue()));
    } else if (const auto catalog = value.objectAs<attachmentsCatalog>()) {
        catalog->catalog->forEach([&](std::string_view pairKey, std::string_view pairValue) {
            digest.add(pairKey);
            digest.add(pairValue);
        });
    } else if (std::string typed; SerializableStuff::variantToTypedString(value, typed)) {
        digest.add(typed);
    }
}

} // namespace

ArrivalContent arrivalContentDigests(QZmessage& msg, const std::string& bundleDigest)
{
    // By key, whatever order the writer set them in.
    std::vector<std::pair<std::string, std::string>> keys;
    for (const std::string& key : msg.order())
        if (!changesOnTheWay(key) && msg.defined(key))
            keys.emplace_back(text::fold(key), key);
    std::ranges::sort(keys);
    Digest digest;
    for (const auto& [folded, key] : keys) {
        digest.add(folded);
        addValue(digest, key, msg.get(key));
    }
    digest.add(messageKey::encs);
    Digest stored = digest;
    stored.add({});
    digest.add(bundleDigest);
    return {digest.hex(), stored.hex()};
}

} // namespace velloq
