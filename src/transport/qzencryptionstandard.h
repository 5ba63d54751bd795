#pragma once
// The cipher in use between nodes, type "std", keyed by the network
// password. The key is derived once, when the cipher is made, with Argon2id
// (crypto_pwhash) and a salt that every node shares, so that every node with
// the same password holds the same key. Under this key itself, each block
// is sealed on its own (XSalsa20-Poly1305, crypto_secretbox) under a fresh
// random nonce, which travels at the front of the block: a block reads
// nonce, then the sealed data with its authentication tag. A block that was
// changed on the way, or sealed under another password, does not open.
//
// So the cipher header's test text is sealed, which every build reads, and
// so the earlier builds seal their whole stream: such blocks open wherever
// they are put. This build seals its stream under a key of the connection
// (ConnectionCipher), which this cipher's key gives it.
//
// The password itself is not kept: only the derived key, in memory that
// core dumps leave out (secretBytes), wiped when the cipher goes. The key is
// written once, in the constructor, and only read afterwards (its memory is
// then read-only), so worker threads may seal and open with it at the same
// time.
#include "foundation/secretmemory.h"
#include "transport/qzencryption.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velloq {

class QZencryptionStandard : public QZencryption {
public:
    // The salt of the key derivation: one value for every node of every
    // network, since nodes share nothing but the password.
    static constexpr std::string_view passwordSalt = "Velloq net key 1";
    // Argon2id costs: a few hundredths of a second and 19 MiB, once per cipher.
    // Every node must use the same values, or keys differ.
    static const unsigned long long keyDerivationOpsLimit;
    static const std::size_t keyDerivationMemLimit;
    // Bytes a sealed block holds beyond the data: the nonce and the tag.
    static const std::size_t blockOverhead;
    // The type its cipher header announces.
    static constexpr const char* typeName = "std";

    // Derives the key, reading the password where it lies, without a copy;
    // a failure (out of memory) is reported, and the cipher then seals
    // nothing and opens nothing.
    explicit QZencryptionStandard(const std::string& password);
    ~QZencryptionStandard() override;
    QZencryptionStandard(const QZencryptionStandard&) = delete;
    QZencryptionStandard& operator=(const QZencryptionStandard&) = delete;

    std::optional<std::string> decryptBlock(std::string_view data) override;
    std::string type() const override { return typeName; }
    std::size_t sealOverhead() const override { return blockOverhead; }
    // The place is not sealed: a block of the earlier framing.
    bool sealInPlace(std::span<char> block, QZwire::BlockPlace place) const override;
    bool openInPlace(std::span<char> block, QZwire::BlockPlace& place) const override;
    // Keyed BLAKE2b under a key of its own, derived from the cipher's key, so
    // that no tag is ever a sealed block or the other way round.
    std::string proof(std::string_view text) const override;
    // Where the key lies, never its bytes: for a check that it stays out of
    // core dumps. Null without a key.
    const void* keyMemory() const { return key_ ? key_->data() : nullptr; }

private:
    // A connection's cipher seals its header under key_ with a nonce that
    // names the connection, and derives its own key from connectionKey_.
    friend class ConnectionCipher;

    // All null when the derivation failed.
    std::unique_ptr<secretBytes> key_;
    std::unique_ptr<secretBytes> proofKey_;
    std::unique_ptr<secretBytes> connectionKey_;
};

} // namespace velloq
