#pragma once
// The cipher of one connection's stream, under the network key: each block
// opens only in its place. The side that opens the connection draws a fresh
// random value for it and names it in the cipher header, as the nonce of the
// header's test text (which the earlier builds open under the network key
// and compare, and whose nonce they never read), beside a mark keyed with the
// network key that tells it from an earlier build's random nonce. Both sides
// derive from the value a key of the connection for the blocks that go from
// the opening side to the other, and each block is sealed under it with the
// block's number and whether it is the last as its nonce (XSalsa20-Poly1305,
// as the node's cipher). So a block opens only in its own connection, in its
// own place, and only the last one as the last: blocks swapped, repeated,
// left out or taken from another recording do not open, a stream cut before
// its last block never ends, and a block of this framing never opens in the
// earlier one, whose blocks lie under the network key itself. No state
// chains one block to the next: workers seal and open them at once.
//
// Only the opening side seals, under a value of its own drawing: a header
// played again gives the other side a cipher that opens and never seals, so
// no nonce is ever used twice under one key. The reply goes back in the
// clear, with a tag over the value among what it covers (presenceProof).
#include "foundation/secretmemory.h"
#include "transport/qzencryption.h"
#include "transport/qzencryptionstandard.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velloq {

class ConnectionCipher : public QZencryption {
public:
    // Bytes of the connection's value, and of the mark beside it; together
    // they fill the test text's nonce.
    static constexpr std::size_t valueBytes = 16;
    static constexpr std::size_t markBytes = 8;

    // For a connection this node opens: a value of its own drawing. Null
    // when network has no key.
    static std::shared_ptr<ConnectionCipher> opening(std::shared_ptr<const QZencryptionStandard> network);
    // For an arriving connection whose cipher header holds testBlock, which
    // opened under network: null when the block names no connection (an
    // earlier build's header).
    static std::shared_ptr<ConnectionCipher> arriving(std::shared_ptr<const QZencryptionStandard> network,
                                                      std::string_view testBlock);
    ~ConnectionCipher() override;
    ConnectionCipher(const ConnectionCipher&) = delete;
    ConnectionCipher& operator=(const ConnectionCipher&) = delete;

    // A block outside its stream has no place: these refuse.
    std::string encryptBlock(std::string_view data) override;
    std::optional<std::string> decryptBlock(std::string_view data) override;
    std::string type() const override { return QZencryptionStandard::typeName; }
    std::size_t sealOverhead() const override { return QZencryptionStandard::blockOverhead; }
    // The test text under the network key, its nonce naming the connection.
    std::string headerBlock(std::string_view text) override;
    // False on the side that did not open the connection.
    bool sealInPlace(std::span<char> block, QZwire::BlockPlace place) const override;
    bool openInPlace(std::span<char> block, QZwire::BlockPlace& place) const override;
    std::string proof(std::string_view text) const override { return network_->proof(text); }
    std::string connectionValue() const override;
    // This side opened the connection and seals its blocks.
    bool seals() const { return seals_; }

private:
    using Value = std::array<unsigned char, valueBytes>;
    using Mark = std::array<unsigned char, markBytes>;

    ConnectionCipher(std::shared_ptr<const QZencryptionStandard> network, const Value& value, bool seals);
    static Mark markOf(const QZencryptionStandard& network, const Value& value);

    std::shared_ptr<const QZencryptionStandard> network_;
    Value value_;
    bool seals_;
    std::unique_ptr<secretBytes> key_;
};

// The cipher that opens the stream after a cipher header whose test block
// opened under network: the connection's, when the header names one, else
// network itself, for an earlier build's framing.
QZencryptionRef streamCipher(const QZencryptionRef& network, std::string_view testBlock);

} // namespace velloq
