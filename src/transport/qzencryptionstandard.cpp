#include "transport/qzencryptionstandard.h"

#include "platform/exceptions.h"
#include "transport/aesgcm.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace velloq {

static_assert(QZencryptionStandard::passwordSalt.size() == crypto_pwhash_SALTBYTES);
static_assert(crypto_secretbox_KEYBYTES == crypto_kdf_KEYBYTES);

namespace {

// The subkeys of the proofs and of the connections, apart from the key that
// seals blocks.
constexpr std::uint64_t proofSubkey = 1;
constexpr char proofContext[crypto_kdf_CONTEXTBYTES + 1] = "vlqproof";
constexpr std::uint64_t connectionSubkey = 2;
constexpr char connectionContext[crypto_kdf_CONTEXTBYTES + 1] = "vlqconns";

std::unique_ptr<secretBytes> derivedKey(const secretBytes& key, std::uint64_t subkey, const char* context)
{
    auto derived = std::make_unique<secretBytes>(crypto_kdf_KEYBYTES);
    crypto_kdf_derive_from_key(derived->data(), derived->size(), subkey, context, key.data());
    derived->seal();
    return derived;
}

} // namespace

// Argon2id at 19 MiB and two passes, the costs commonly recommended for
// passwords: a node's memory stays well under 64 MiB while it derives.
const unsigned long long QZencryptionStandard::keyDerivationOpsLimit = 2;
const std::size_t QZencryptionStandard::keyDerivationMemLimit = std::size_t{19} * 1024 * 1024;
const std::size_t QZencryptionStandard::blockOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

QZencryptionStandard::QZencryptionStandard(const std::string& password)
{
    auto key = std::make_unique<secretBytes>(crypto_secretbox_KEYBYTES);
    if (crypto_pwhash(key->data(), key->size(), password.data(), password.size(),
                      reinterpret_cast<const unsigned char*>(passwordSalt.data()), keyDerivationOpsLimit,
                      keyDerivationMemLimit, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw RuntimeException("cannot derive the key of the network password: out of memory");
    proofKey_ = derivedKey(*key, proofSubkey, proofContext);
    connectionKey_ = derivedKey(*key, connectionSubkey, connectionContext);
    key->seal();
    key_ = std::move(key);
    aesGcm::prepare();
}

QZencryptionStandard::~QZencryptionStandard() = default;

std::string QZencryptionStandard::proof(std::string_view text) const
{
    if (!proofKey_)
        return {};
    std::array<unsigned char, 32> tag{};
    crypto_generichash(tag.data(), tag.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       proofKey_->data(), proofKey_->size());
    std::string hex(tag.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), tag.data(), tag.size());
    hex.pop_back();
    return hex;
}

std::optional<std::string> QZencryptionStandard::decryptBlock(std::string_view data)
{
    // What arrives is outside input: anything that does not open is just a
    // bad block, for the caller to refuse.
    if (!key_ || data.size() < blockOverhead)
        return std::nullopt;
    std::string plain(data.size() - blockOverhead, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(data.data());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   data.size() - crypto_secretbox_NONCEBYTES, nonce, key_->data())
        != 0)
        return std::nullopt;
    return plain;
}

// A block reads nonce, tag, sealed data. crypto_secretbox_easy writes the tag
// and the sealed data where the data stood plus the tag's room in front, so
// with the data already behind the tag nothing is moved.
bool QZencryptionStandard::sealInPlace(std::span<char> block, QZwire::BlockPlace) const
{
    if (!key_ || block.size() < blockOverhead)
        return false;
    auto* nonce = reinterpret_cast<unsigned char*>(block.data());
    unsigned char* sealed = nonce + crypto_secretbox_NONCEBYTES;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    return crypto_secretbox_easy(sealed, sealed + crypto_secretbox_MACBYTES, block.size() - blockOverhead, nonce,
                                 key_->data())
           == 0;
}

bool QZencryptionStandard::openInPlace(std::span<char> block, QZwire::BlockPlace& place) const
{
    if (!key_ || block.size() < blockOverhead)
        return false;
    place.last = false;
    auto* nonce = reinterpret_cast<unsigned char*>(block.data());
    unsigned char* sealed = nonce + crypto_secretbox_NONCEBYTES;
    return crypto_secretbox_open_easy(sealed + crypto_secretbox_MACBYTES, sealed,
                                      block.size() - crypto_secretbox_NONCEBYTES, nonce, key_->data())
           == 0;
}

} // namespace velloq
