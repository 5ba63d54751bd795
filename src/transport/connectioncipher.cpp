#include "transport/connectioncipher.h"

#include "platform/exceptions.h"
#include "platform/text.h"
#include "transport/aesgcm.h"
#include "transport/qzwire.h"
#include "transport/qzwireframe.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>

namespace velloq {

static_assert(ConnectionCipher::valueBytes + ConnectionCipher::markBytes == crypto_secretbox_NONCEBYTES);

namespace {

using Nonce = std::array<unsigned char, crypto_secretbox_NONCEBYTES>;

// What the keys of a connection and its marks are derived over: each its own
// words, then the value, then, for blocks bound to their receiver, the
// receiver's folded name. Only the opening side seals: the words name that
// direction.
constexpr std::string_view blocksToReceiver = "velloq connection blocks to the receiver\n";
constexpr std::string_view blocksToNamedReceiver = "velloq connection blocks from the opener to the named receiver\n";
constexpr std::string_view gcmBlocksToNamedReceiver =
    "velloq connection blocks from the opener to the named receiver under AES-256-GCM\n";
constexpr std::string_view markWords = "velloq connection mark\n";
constexpr std::string_view receiverMarkWords = "velloq connection mark of blocks bound to their receiver\n";
constexpr std::string_view gcmMarkWords =
    "velloq connection mark of blocks bound to their receiver under AES-256-GCM\n";
// Where the last block's flag stands in its nonce, after the number's 8 bytes.
constexpr std::size_t lastFlagAt = 8;
static_assert(aesGcm::ivBytes > lastFlagAt && aesGcm::ivBytes <= crypto_secretbox_NONCEBYTES);
static_assert(aesGcm::tagBytes == crypto_secretbox_MACBYTES && aesGcm::keyBytes == crypto_secretbox_KEYBYTES);

std::string_view markWordsOf(BlockFraming framing)
{
    switch (framing) {
    case BlockFraming::receiverGcm: return gcmMarkWords;
    case BlockFraming::receiver: return receiverMarkWords;
    case BlockFraming::connection:
    case BlockFraming::earlier: break;
    }
    return markWords;
}

void keyedHash(std::span<unsigned char> out, std::string_view words, std::span<const unsigned char> value,
               std::string_view name, const secretBytes& key)
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, key.data(), key.size(), out.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(words.data()), words.size());
    crypto_generichash_update(&state, value.data(), value.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(name.data()), name.size());
    crypto_generichash_final(&state, out.data(), out.size());
}

// A block's nonce: its number, little-endian, then its last flag; zeros after.
Nonce nonceAt(QZwire::BlockPlace place)
{
    Nonce nonce{};
    for (std::size_t i = 0; i < lastFlagAt; ++i)
        nonce[i] = static_cast<unsigned char>(place.number >> (8 * i));
    nonce[lastFlagAt] = place.last ? 1 : 0;
    return nonce;
}

std::unique_ptr<secretBytes> blocksKey(const secretBytes& connectionKey, std::span<const unsigned char> value,
                                       std::string_view words, std::string_view name)
{
    auto key = std::make_unique<secretBytes>(crypto_secretbox_KEYBYTES);
    keyedHash(std::span(key->data(), key->size()), words, value, name, connectionKey);
    key->seal();
    return key;
}

} // namespace

ConnectionCipher::ConnectionCipher(std::shared_ptr<const QZencryptionStandard> network, const Value& value, bool seals,
                                   BlockFraming framing, std::span<const std::string> receivers)
    : network_(std::move(network))
    , value_(value)
    , seals_(seals)
    , framing_(framing)
{
    const std::string_view words =
        framing_ == BlockFraming::receiverGcm ? gcmBlocksToNamedReceiver : blocksToNamedReceiver;
    if (framing_ == BlockFraming::connection)
        keys_.push_back(blocksKey(*network_->connectionKey_, value_, blocksToReceiver, {}));
    else
        for (const std::string& name : receivers.first(std::min(receivers.size(), maxReceiverNames)))
            keys_.push_back(blocksKey(*network_->connectionKey_, value_, words, text::fold(name)));
    openedUnder_ = keys_.size();
}

ConnectionCipher::~ConnectionCipher() = default;

std::shared_ptr<ConnectionCipher> ConnectionCipher::opening(std::shared_ptr<const QZencryptionStandard> network,
                                                            BlockFraming framing, const std::string& receiver)
{
    if (!network || !network->connectionKey_ || framing == BlockFraming::earlier)
        return nullptr;
    // Drawn here, for this connection alone, never read from a peer.
    Value value{};
    randombytes_buf(value.data(), value.size());
    return std::shared_ptr<ConnectionCipher>(
        new ConnectionCipher(std::move(network), value, true, framing, std::span(&receiver, 1)));
}

std::shared_ptr<ConnectionCipher> ConnectionCipher::arriving(std::shared_ptr<const QZencryptionStandard> network,
                                                             std::string_view testBlock,
                                                             std::span<const std::string> ownNames)
{
    if (!network || !network->connectionKey_ || testBlock.size() < crypto_secretbox_NONCEBYTES)
        return nullptr;
    Value value{};
    Mark mark{};
    const auto* nonce = reinterpret_cast<const unsigned char*>(testBlock.data());
    std::copy_n(nonce, value.size(), value.begin());
    std::copy_n(nonce + value.size(), mark.size(), mark.begin());
    // An earlier build's nonce is random: a mark matches once in 2^64.
    for (const BlockFraming framing : {BlockFraming::receiverGcm, BlockFraming::receiver, BlockFraming::connection})
        if (sodium_memcmp(mark.data(), markOf(*network, framing, value).data(), mark.size()) == 0)
            return std::shared_ptr<ConnectionCipher>(
                new ConnectionCipher(std::move(network), value, false, framing, ownNames));
    return nullptr;
}

ConnectionCipher::Mark ConnectionCipher::markOf(const QZencryptionStandard& network, BlockFraming framing,
                                                const Value& value)
{
    std::array<unsigned char, crypto_generichash_BYTES_MIN> hash{};
    keyedHash(hash, markWordsOf(framing), value, {}, *network.connectionKey_);
    Mark mark{};
    std::copy_n(hash.begin(), mark.size(), mark.begin());
    return mark;
}

std::optional<std::string> ConnectionCipher::decryptBlock(std::string_view)
{
    return std::nullopt;
}

std::string ConnectionCipher::headerBlock(std::string_view text)
{
    if (!seals_ || !network_->key_)
        throw RuntimeException("the cipher cannot seal the header: it has no key, or it only opens");
    QZwire::Frame frame = QZwire::frameFor(sealOverhead(), text.size());
    std::ranges::copy(text, frame.data().begin());
    auto* nonce = reinterpret_cast<unsigned char*>(frame.block().data());
    std::copy(value_.begin(), value_.end(), nonce);
    const Mark mark = markOf(*network_, framing_, value_);
    std::copy(mark.begin(), mark.end(), nonce + value_.size());
    unsigned char* sealed = nonce + crypto_secretbox_NONCEBYTES;
    // The value is drawn once per connection, and its header sealed once.
    crypto_secretbox_easy(sealed, sealed + crypto_secretbox_MACBYTES, text.size(), nonce, network_->key_->data());
    return std::move(frame.bytes);
}

// A block reads nonce, tag, sealed data, as under the node's cipher; its
// nonce is its place. Under AES-256-GCM the nonce keeps its 24 bytes, of
// which the first 12 (the number and the flag) are the AEAD's, the rest
// zeros, so that both framings cut blocks alike.
bool ConnectionCipher::sealInPlace(std::span<char> block, QZwire::BlockPlace place) const
{
    if (!seals_ || block.size() < sealOverhead())
        return false;
    const Nonce nonce = nonceAt(place);
    auto* at = reinterpret_cast<unsigned char*>(block.data());
    std::ranges::copy(nonce, at);
    unsigned char* sealed = at + nonce.size();
    const secretBytes& key = *keys_.front();
    if (framing_ == BlockFraming::receiverGcm)
        return aesGcm::seal(std::span<const unsigned char, aesGcm::keyBytes>(key.data(), aesGcm::keyBytes),
                            std::span<const unsigned char, aesGcm::ivBytes>(nonce.data(), aesGcm::ivBytes),
                            std::span(sealed + aesGcm::tagBytes, block.size() - sealOverhead()),
                            std::span<unsigned char, aesGcm::tagBytes>(sealed, aesGcm::tagBytes));
    return crypto_secretbox_easy(sealed, sealed + crypto_secretbox_MACBYTES, block.size() - sealOverhead(),
                                 nonce.data(), key.data())
           == 0;
}

bool ConnectionCipher::openInPlace(std::span<char> block, QZwire::BlockPlace& place) const
{
    if (block.size() < sealOverhead())
        return false;
    const auto* at = reinterpret_cast<const unsigned char*>(block.data());
    // The flag is read from the block and then held to it by the tag; the
    // number is this side's own count.
    place.last = at[lastFlagAt] == 1;
    if (const std::size_t opened = openedUnder_; opened < keys_.size())
        return openUnder(*keys_[opened], block, place);
    // The next key is tried on the bytes as they came: XSalsa20-Poly1305
    // leaves a block that does not open as it was, AES-256-GCM deciphers
    // before it checks, so its bytes are kept aside (a stream's first block,
    // at most a few). Blocks opened at once on several workers agree on one
    // key, or the later ones fail.
    const std::string came = framing_ == BlockFraming::receiverGcm && keys_.size() > 1
                                 ? std::string(block.begin(), block.end())
                                 : std::string();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (openUnder(*keys_[i], block, place)) {
            std::size_t none = keys_.size();
            return openedUnder_.compare_exchange_strong(none, i) || none == i;
        }
        if (!came.empty())
            std::ranges::copy(came, block.begin());
    }
    return false;
}

bool ConnectionCipher::openUnder(const secretBytes& key, std::span<char> block, const QZwire::BlockPlace& place) const
{
    const Nonce nonce = nonceAt(place);
    auto* at = reinterpret_cast<unsigned char*>(block.data());
    if (!std::equal(nonce.begin(), nonce.end(), at))
        return false;
    unsigned char* sealed = at + nonce.size();
    if (framing_ == BlockFraming::receiverGcm)
        return aesGcm::open(std::span<const unsigned char, aesGcm::keyBytes>(key.data(), aesGcm::keyBytes),
                            std::span<const unsigned char, aesGcm::ivBytes>(nonce.data(), aesGcm::ivBytes),
                            std::span(sealed + aesGcm::tagBytes, block.size() - sealOverhead()),
                            std::span<const unsigned char, aesGcm::tagBytes>(sealed, aesGcm::tagBytes));
    return crypto_secretbox_open_easy(sealed + crypto_secretbox_MACBYTES, sealed, block.size() - nonce.size(),
                                      nonce.data(), key.data())
           == 0;
}

const char* ConnectionCipher::unopenedRefusal() const
{
    const bool toReceiver = framing_ == BlockFraming::receiver || framing_ == BlockFraming::receiverGcm;
    return toReceiver && openedUnder_ == keys_.size() ? QZwire::refusal::otherReceiver
                                                      : QZwire::refusal::badCryptFormat;
}

QZencryptionRef streamCipher(const QZencryptionRef& network, std::string_view testBlock,
                             std::span<const std::string> ownNames)
{
    if (auto bound = ConnectionCipher::arriving(std::dynamic_pointer_cast<const QZencryptionStandard>(network),
                                                testBlock, ownNames))
        return bound;
    return network;
}

std::string ConnectionCipher::connectionValue() const
{
    std::string hex(value_.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), value_.data(), value_.size());
    hex.pop_back();
    return hex;
}

} // namespace velloq
