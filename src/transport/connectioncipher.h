#pragma once
// The cipher of one connection's stream, under the network key: each block
// opens only in its place. The side that opens the connection draws a fresh
// random value for it and names it in the cipher header, as the nonce of the
// header's test text (which the earlier builds open under the network key
// and compare, and whose nonce they never read), beside a mark keyed with the
// network key that tells it from an earlier build's random nonce, and tells
// the two framings of this cipher apart. Both sides derive from the value a
// key of the connection for the blocks that go from the opening side to the
// other, and each block is sealed under it with the block's number and
// whether it is the last as its nonce (XSalsa20-Poly1305, as the node's
// cipher). So a block opens only in its own connection, in its own place,
// and only the last one as the last: blocks swapped, repeated, left out or
// taken from another recording do not open, a stream cut before its last
// block never ends, and a block of this framing never opens in the earlier
// one, whose blocks lie under the network key itself. No state chains one
// block to the next: workers seal and open them at once.
//
// Blocks bound to their receiver: the key is derived over the name of the
// node the connection was opened to as well, folded as names are compared,
// so that a recording opens at that node alone, where what it already took
// refuses it, and never at another holder of the network key. Nothing but
// the mark tells it on the wire. The receiving side tries its own name and
// the few it left lately (a rename that the opener has not heard of yet) on
// the first block that comes, and keeps the one that opened: a stream that
// no name of its own opens is refused as bound to another receiver, never
// taken for an earlier build's.
//
// The newest framing binds its blocks as that one does, under keys of words
// of its own, and seals them with AES-256-GCM (aesGcm), several times the
// pace of XSalsa20-Poly1305 a core: a mark of its own tells it, and a node
// of the build before reads it as an earlier build's and refuses it as
// "bad cryptformat". The two are as binding: one never stands in for the
// other's security, only for its pace.
//
// Only the opening side seals, under a value of its own drawing: a header
// played again gives the other side a cipher that opens and never seals, so
// no nonce is ever used twice under one key. The reply goes back in the
// clear, with a tag over the value among what it covers (presenceProof).
#include "foundation/secretmemory.h"
#include "transport/qzencryption.h"
#include "transport/qzencryptionstandard.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velloq {

class ConnectionCipher : public QZencryption {
public:
    // Bytes of the connection's value, and of the mark beside it; together
    // they fill the test text's nonce.
    static constexpr std::size_t valueBytes = 16;
    static constexpr std::size_t markBytes = 8;

    // The names of its own under which a node opens blocks bound to it, at
    // most: its name and the ones it left lately.
    static constexpr std::size_t maxReceiverNames = 5;

    // For a connection this node opens: a value of its own drawing, its
    // blocks bound to it, and in the framing of blocks bound to their
    // receiver to the node named receiver too. Null when network has no key,
    // or for the earlier framing, whose blocks lie under the network key.
    static std::shared_ptr<ConnectionCipher> opening(std::shared_ptr<const QZencryptionStandard> network,
                                                     BlockFraming framing = BlockFraming::connection,
                                                     const std::string& receiver = {});
    // For an arriving connection whose cipher header holds testBlock, which
    // opened under network: null when the block names no connection (an
    // earlier build's header). Blocks bound to their receiver open under
    // one of ownNames, this node's own name and those it left lately (the
    // first maxReceiverNames), or under none.
    static std::shared_ptr<ConnectionCipher> arriving(std::shared_ptr<const QZencryptionStandard> network,
                                                      std::string_view testBlock,
                                                      std::span<const std::string> ownNames = {});
    ~ConnectionCipher() override;
    ConnectionCipher(const ConnectionCipher&) = delete;
    ConnectionCipher& operator=(const ConnectionCipher&) = delete;

    // A block outside its stream has no place: it never opens.
    std::optional<std::string> decryptBlock(std::string_view data) override;
    std::string type() const override { return QZencryptionStandard::typeName; }
    std::size_t sealOverhead() const override { return QZencryptionStandard::blockOverhead; }
    // The test text under the network key, its nonce naming the connection.
    std::string headerBlock(std::string_view text) override;
    // False on the side that did not open the connection.
    bool sealInPlace(std::span<char> block, QZwire::BlockPlace place) const override;
    // On the receiving side of blocks bound to their receiver, each name of
    // its own is tried until one opens; the stream's other blocks open
    // under that name alone.
    bool openInPlace(std::span<char> block, QZwire::BlockPlace& place) const override;
    std::string proof(std::string_view text) const override { return network_->proof(text); }
    std::string connectionValue() const override;
    BlockFraming framing() const override { return framing_; }
    // Blocks bound to their receiver that no name of this node opened are
    // another node's; any other block that does not open is damaged.
    const char* unopenedRefusal() const override;

private:
    using Value = std::array<unsigned char, valueBytes>;
    using Mark = std::array<unsigned char, markBytes>;

    // Keys for the blocks under value, bound to each of receivers, or to
    // the connection alone when it holds none.
    ConnectionCipher(std::shared_ptr<const QZencryptionStandard> network, const Value& value, bool seals,
                     BlockFraming framing, std::span<const std::string> receivers);
    static Mark markOf(const QZencryptionStandard& network, BlockFraming framing, const Value& value);
    bool openUnder(const secretBytes& key, std::span<char> block, const QZwire::BlockPlace& place) const;

    std::shared_ptr<const QZencryptionStandard> network_;
    Value value_;
    bool seals_;
    BlockFraming framing_;
    std::vector<std::unique_ptr<secretBytes>> keys_;
    // The key under which the stream's blocks opened; keys_.size() while
    // none has.
    mutable std::atomic<std::size_t> openedUnder_;
};

// The cipher that opens the stream after a cipher header whose test block
// opened under network: the connection's, when the header names one, else
// network itself, for an earlier build's framing. ownNames as for arriving.
QZencryptionRef streamCipher(const QZencryptionRef& network, std::string_view testBlock,
                             std::span<const std::string> ownNames = {});

} // namespace velloq
