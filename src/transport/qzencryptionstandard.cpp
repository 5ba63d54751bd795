#include "transport/qzencryptionstandard.h"

#include "foundation/exceptionreporter.h"

#include <sodium.h>

#include <algorithm>

namespace velloq {

static_assert(QZencryptionStandard::passwordSalt.size() == crypto_pwhash_SALTBYTES);

// Argon2id at 19 MiB and two passes, the costs commonly recommended for
// passwords: a node's memory stays well under 64 MiB while it derives.
const unsigned long long QZencryptionStandard::keyDerivationOpsLimit = 2;
const std::size_t QZencryptionStandard::keyDerivationMemLimit = 19u * 1024 * 1024;
const std::size_t QZencryptionStandard::blockOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

QZencryptionStandard::QZencryptionStandard(const std::string& password)
{
    betaStuff::reporting("QZencryptionStandard", [&] {
        auto key = std::make_unique<secretBytes>(crypto_secretbox_KEYBYTES);
        if (crypto_pwhash(key->data(), key->size(), password.data(), password.size(),
                          reinterpret_cast<const unsigned char*>(passwordSalt.data()), keyDerivationOpsLimit,
                          keyDerivationMemLimit, crypto_pwhash_ALG_ARGON2ID13)
            != 0)
            throw RuntimeException("cannot derive the key of the network password: out of memory");
        key->seal();
        key_ = std::move(key);
    });
}

QZencryptionStandard::~QZencryptionStandard() = default;

std::string QZencryptionStandard::encryptBlock(std::string_view data)
{
    return betaStuff::reporting("encryptBlock", [&]() -> std::string {
        std::string block(blockOverhead + data.size(), '\0');
        std::copy(data.begin(), data.end(), block.begin() + static_cast<std::ptrdiff_t>(blockOverhead));
        if (!sealInPlace(block))
            throw RuntimeException("the cipher has no key: its derivation failed");
        return block;
    });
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
bool QZencryptionStandard::sealInPlace(std::span<char> block) const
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

bool QZencryptionStandard::openInPlace(std::span<char> block) const
{
    if (!key_ || block.size() < blockOverhead)
        return false;
    auto* nonce = reinterpret_cast<unsigned char*>(block.data());
    unsigned char* sealed = nonce + crypto_secretbox_NONCEBYTES;
    return crypto_secretbox_open_easy(sealed + crypto_secretbox_MACBYTES, sealed,
                                      block.size() - crypto_secretbox_NONCEBYTES, nonce, key_->data())
           == 0;
}

} // namespace velloq
