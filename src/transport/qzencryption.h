#pragma once
// The message cipher between nodes. The base class frames a piece of data as
// one block of the node protocol (its byte count in decimal, ".", the bytes)
// and leaves the data itself unchanged; a subclass enciphers. One cipher
// object serves every connection of a node at once, so it keeps nothing
// between calls.
#include "platform/object.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velloq {

class QZencryption : public Object {
public:
    virtual std::string encryptBlock(std::string_view data);
    // The data again, or nothing when the block does not open under this
    // cipher (damaged, forged or sealed with another password).
    virtual std::optional<std::string> decryptBlock(std::string_view data);
    // encryptBlock(data) as one block: its byte count, ".", its bytes.
    std::string encryptForSend(std::string_view data);
    // The name that the cipher header announces; empty for the base class.
    virtual std::string type() const;
};

using QZencryptionRef = std::shared_ptr<QZencryption>;

} // namespace velloq
