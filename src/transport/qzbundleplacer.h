#pragma once
// What places the items of an arriving bundle while its bytes come, in place
// of a bundle file that is unpacked once it is whole. The receiving
// connection asks for one at the bundle's key line; its owner makes one only
// where the message's items will go to this node's user, so that nothing
// has to be stored whole.
//
// The bundle's bytes are readied in stream order on the event loop, then
// written, in any order and on any thread, by the writes that readying gave,
// and the connection tells when a prefix of the bundle is written: the items
// it completes are finished then. A placer dropped before it finishes takes
// what it placed with it.
#include "messages/qzmessage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velloq {

class QZbundlePlacer {
public:
    // Writes bytes of the bundle that start at offset in it, inside the
    // range it was made for; the empty text, or what failed. Safe on any
    // thread; it holds nothing of the placer.
    using Write = std::function<std::string(std::uint64_t offset, std::string_view bytes)>;

    virtual ~QZbundlePlacer() = default;
    // Readies the next length bytes of the bundle, right after those readied
    // before: makes the items they begin. Never throws.
    virtual Write prepare(std::uint64_t length) = 0;
    // Readies the next bytes of the bundle, which start at offset right
    // after those readied before, and writes them at once, on the event
    // loop: what prepare and its write do, where a placer may make and
    // finish each item before it makes the next. The empty text, or what
    // failed.
    virtual std::string place(std::uint64_t offset, std::string_view bytes)
    {
        return prepare(bytes.size())(offset, bytes);
    }
    // The bundle's first end bytes are written. The empty text, or what
    // failed (the message can then not be taken).
    virtual std::string written(std::uint64_t end) = 0;
    // What the placer holds in memory of the bytes written to it, copies that
    // wait for their turn; the connection counts them as its own, so that
    // it reads on only while the node has room for them. Safe on the event
    // loop while writes run. A placer lets them go only inside a write, and
    // the connection hears when each write it made is done.
    virtual std::size_t heldBytes() const { return 0; }
    // The time the writes spent on bytes that bring less than they cost
    // (compressed bytes that expand to less than their length): the peer's
    // on its clocks, not this side's. Safe on the event loop while writes run.
    virtual std::int64_t chargedMilliseconds() const { return 0; }
    // The whole bundle is written: the items are done and go to message
    // (QZmessage::placed). The empty text, or what failed.
    virtual std::string finish(QZmessage& message) = 0;
};

using QZbundlePlacerRef = std::shared_ptr<QZbundlePlacer>;

// Makes the placer for the items of a peer's bundle of length bytes arriving
// with msg, where they go to this node's user; nullptr to have the bundle
// stored whole in a file, which the message then carries under "encs". It
// raises QZreceiveRefused (qzreceiverclient.h) to refuse the message with
// its text before the bundle's first byte. The node's owner gives it to the
// node once, when it makes the node.
using QZbundlePlacing = std::function<QZbundlePlacerRef(const QZmessageRef& msg, std::uint64_t length)>;

} // namespace velloq
