#pragma once
// The message cipher between nodes. The base class frames a piece of data as
// one block of the node protocol (its byte count in decimal, ".", the bytes)
// and leaves the data itself unchanged; a subclass enciphers. The node's
// cipher serves every connection of the node at once, and a connection's
// own (ConnectionCipher) serves that connection, which binds each block to
// its place in the stream; neither keeps anything between calls.
//
// The connections seal and open their blocks in place, on worker threads:
// a sealed block is sealOverhead() bytes longer than its data and holds the
// data at its end, so that a frame is made once, with room for its length
// prefix and the cipher's bytes, and the data is read or received straight
// into it. sealInPlace and openInPlace touch only the block and the key and
// may run on any thread.
#include "platform/object.h"
#include "transport/qzwireframe.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velloq {

// How a stream's blocks are sealed: under the network key itself, where any
// block opens anywhere (the earlier builds' framing); under a key of the
// connection, each in its place (ConnectionCipher), which every holder of
// the network key can open; or under a key of the connection and of the
// node it was opened to, which opens at that node alone, with the node's
// XSalsa20-Poly1305 or, the newest, AES-256-GCM, as binding and faster.
enum class BlockFraming { earlier, connection, receiver, receiverGcm };

class QZencryption : public Object {
public:
    // data sealed as one block at the stream's first place, without its
    // length prefix; throws when the cipher cannot seal.
    std::string encryptBlock(std::string_view data) const;
    // The data again, or nothing when the block does not open under this
    // cipher (damaged, forged or sealed with another password).
    virtual std::optional<std::string> decryptBlock(std::string_view data);
    // data sealed at place as one block: its byte count, ".", its bytes.
    std::string encryptForSend(std::string_view data, QZwire::BlockPlace place = {}) const;
    // The enciphered test text of the cipher header: a block of text.
    virtual std::string headerBlock(std::string_view text);
    // The name that the cipher header announces; empty for the base class.
    virtual std::string type() const;

    // Bytes a sealed block holds beyond its data; 0 for the base class.
    virtual std::size_t sealOverhead() const;
    // Seals block, to stand at place, in place; its last block.size() -
    // sealOverhead() bytes are the data. False when the cipher cannot seal
    // (it has no key, or it only opens).
    virtual bool sealInPlace(std::span<char> block, QZwire::BlockPlace place) const;
    // Opens block, expected at place.number, in place; on success its last
    // block.size() - sealOverhead() bytes are the data and place.last tells
    // whether it was sealed as the last. False when the block does not open
    // there.
    virtual bool openInPlace(std::span<char> block, QZwire::BlockPlace& place) const;
    // The value of the connection whose blocks the cipher seals or opens, in
    // lower-case hex, which the tag of the connection's reply covers; empty
    // for a cipher that serves no one connection.
    virtual std::string connectionValue() const;
    // How the blocks the cipher seals or opens are bound.
    virtual BlockFraming framing() const;
    // The refusal of a stream whose block did not open under the cipher.
    virtual const char* unopenedRefusal() const;
    // A tag over text that only a holder of the same key makes, in lower-case
    // hex; empty for a cipher without a key (the base class).
    virtual std::string proof(std::string_view text) const;
};

using QZencryptionRef = std::shared_ptr<QZencryption>;

} // namespace velloq
