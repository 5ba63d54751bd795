#pragma once
// The message a sending connection carries, taken piece by piece in sending
// order: its text items, whole or cut to a length, and its bundle files in
// blocks as the sending goes on, so that a bundle is never held in memory
// whole.
//
// A bundle that is still being written (a growing file) is given as far as
// it is written; with nothing more to give, the source waits for the file to
// grow and tells its client when it did, and a file that will never be whole
// ends the send as a bundle that changed. A bundle that its writer put at
// its path again, whole and of another length, is no failure: the source
// tells its client to send the message again from its start; it keeps what
// a new connection for it is made of (so does a connection whose framing the
// peer refused).
//
// A file item must bring exactly the bytes that the text before it announced
// to the peer; a file that is gone or of another length ends the send, and
// so does a file gone from the message since the connection was made. Once
// it has ended the send or sent it on its way again, the source gives
// nothing more.
#include "messages/qzmessage.h"
#include "platform/growingfile.h"
#include "transport/bundledrain.h"
#include "transport/endpoint.h"
#include "transport/qzsendsourceclient.h"
#include "transport/tcpipaddress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velloq {

class BinaryStream;
class QZconnOwner;

class QZsendSource {
public:
    // The connection that sends the source, and owns it.
    struct Connection {
        std::weak_ptr<QZsendSourceClient> client;
        QZconnOwner& node;
        // The connection's own label and endpoint, which it keeps while the
        // source lives.
        const std::string& label;
        const endpointRef& link;
        std::string destName;
    };
    // What a new connection for the message is made of, kept only while a
    // bundle of it is being written: the message, where it goes and the
    // destination's platform.
    struct Again {
        QZmessageRef message;
        QZaddressRef address;
        std::string platform;
    };
    // A part of one text item of the message, from its byte from on.
    struct Text {
        const std::string* item = nullptr;
        std::size_t from = 0;
        std::size_t size = 0;
    };

    // Encodes msg for platform, with the pair extra when its key is not
    // empty, and finds first which of its bundles are still being written.
    QZsendSource(const QZmessageRef& msg, const QZaddressRef& address, const std::string& platform,
                 const std::pair<std::string, Variant>& extra, Connection connection);

    // The encoded message's bytes, as a progress item counts them.
    std::int64_t size() const { return messageSize; }
    // Takes the next piece: into text up to most bytes of the next text item
    // (the rest of a longer one comes next), or the next bundle, opened for
    // its blocks (inFile() then, text.item nullptr). False when every piece
    // has been taken, and once the source has ended the send.
    bool takeNext(std::size_t most, Text& text);
    // Every piece has been taken: the one taken last ends the message.
    bool allTaken() const { return messageIndex >= message->size() && pieceTaken == 0 && !curFile; }
    // Ends the send with missingFileText when a file of the message is gone;
    // true then.
    bool endIfAFileIsMissing();
    // Ends the send with text.
    void endWith(const std::string& text);
    // The source ended the send, or sent it on its way again.
    bool stopped() const { return stopped_; }
    const Again& again() const { return again_; }

    // A bundle is open for its blocks.
    bool inFile() const { return curFile != nullptr; }
    // Sets readable to the bytes of the bundle that may be read now; false,
    // with the source waiting for more or the send ended, when they are
    // fewer than least and the file goes on.
    bool bundleReadable(std::uint64_t& readable, std::uint64_t least);
    // Goes on, through the client, when the bundle being written grows or ends.
    void waitForBundle();
    // The source waits for the bundle to grow.
    bool waiting() const { return waitingForBundle; }
    // The next count bytes of the bundle, read by whoever calls the result
    // (a worker), which gives the empty text or what went wrong.
    std::function<std::string(std::span<char>)> blockReader(std::uint64_t count);
    // The next count bytes of the bundle, for an endpoint that sends them
    // as they lie in the file.
    FileStretch fileStretch(std::uint64_t count);
    // When every byte of the bundle is taken: the node learns how fast it
    // drained and the file is let go; true then.
    bool finishBundle();
    // A block of the bundle could not be read: the send ends as a bundle
    // that changed.
    void blockFailed(const std::string& failure);
    // The link drained some more of the bundle.
    void noteDrain();
    // The send has ended: the files and what a new connection would need go.
    void release();

private:
    // Opens the file item at index for sending; false when it has no bytes,
    // or when the send ended or started over.
    bool openFile(const FolderItem& file, std::size_t index);
    // The record of the message's file at path, if it was being written when
    // the message was encoded; nullptr for a file that was whole then.
    GrowingFileRef growingRecord(const std::string& path) const;
    void startOver(const std::string& path);
    void logAt(std::int32_t level, const std::string& where, const std::string& text) const;

    Connection owner;
    std::shared_ptr<QZmessage::EncodedMessage> message;
    std::int64_t messageSize = 0;
    // The records of the message's bundle files being written when it was
    // encoded; each tells how its file ended.
    std::vector<GrowingFileRef> growingBundles;
    Again again_;
    // The next item of message to take.
    std::size_t messageIndex = 0;
    // The bytes of the text item at messageIndex already taken.
    std::size_t pieceTaken = 0;
    // The bundle file being sent; nullptr between files. Shared with the
    // workers that read its blocks.
    std::shared_ptr<BinaryStream> curFile;
    std::string curFileName;
    std::uint64_t curFileLen = 0;
    std::uint64_t remainingFileLen = 0;
    // curFile's record while it is being written; nullptr once it was whole.
    GrowingFileRef curGrowing;
    bool waitingForBundle = false;
    bool stopped_ = false;
    bundleDrain drain;
};

} // namespace velloq
