#pragma once
// What the node protocol's reader tells the connection it reads for, and
// asks of it: the cipher for a header, where the attachment bundle goes.
#include "bundle/bundledigest.h"
#include "messages/qzmessage.h"
#include "platform/folderitem.h"
#include "transport/qzbundleplacer.h"
#include "transport/qzencryption.h"

#include <cstdint>
#include <string>

namespace velloq {

class QZwireParserClient {
public:
    virtual ~QZwireParserClient() = default;
    // A complete cipher header arrived; header holds exactly its bytes. The
    // answer is the cipher that deciphers the rest of the connection, or
    // nullptr with the reason for the refusal in error.
    virtual QZencryptionRef wireCipherForHeader(const std::string& header, std::string& error) = 0;
    // A new file, not yet there, to receive the attachment bundle; an item
    // without a path when there is nowhere to put it.
    virtual FolderItem wireNewBundleFile() = 0;
    // Asked first, for a bundle of a known length: a placer for its items as
    // they arrive, in place of the file; nullptr for the file. It may raise
    // QZreceiveRefused: the message is then refused with its text.
    virtual QZbundlePlacerRef wireBundlePlacer(const QZmessageRef& /*message*/, std::uint64_t /*length*/)
    {
        return nullptr;
    }
    // Why a bundle of the length its pair announces cannot be taken (no room
    // for it); empty when it can. Asked before its first byte, with the
    // message as far as it came.
    virtual std::string wireBundleRefusal(const QZmessageRef& /*message*/, std::uint64_t /*announcedLength*/)
    {
        return {};
    }
    // The digests the bundle is made in, asked at its key line with the
    // message as far as it came.
    virtual BundleDigest::Kinds wireBundleDigests(QZmessage& /*message*/) { return {}; }
    // The fourth pair is complete: the first four values are the sender's
    // platform, version, node flags and name, whatever their keys.
    virtual void wireSenderArrived(const std::string& platform, const std::string& version, const std::string& flags,
                                   const std::string& name) = 0;
    // The end line: the message is whole. From here on the bundle file is
    // the message's (under "encs"), and nothing more is read.
    virtual void wireMessageArrived(const QZmessageRef& message) = 0;
    // The stream is refused with this one-line text; nothing more is read,
    // and a bundle file received so far is gone.
    virtual void wireRefused(const std::string& text) = 0;
    // A parser that opens blocks on workers has opened blocks, or placed
    // bundle bytes: feed it (nothing, or what arrived meanwhile) to have
    // them read. Called on the event loop, never inside a call the client
    // made.
    virtual void wireBlocksOpened() {}
};

} // namespace velloq
