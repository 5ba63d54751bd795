/*
 * Feeds one sending connection its encoded message in order, text in slices and a bundle file as
 * an open stream. takeNext walks the items and opens a file on reaching it; then bundleReadable
 * tells how much may go now, blockReader or fileStretch claims bytes, and finishBundle closes the
 * file once all are claimed. The position in the file is not stored: it is curFileLen minus
 * remainingFileLen. A file that is gone, changed or replaced sets stopped_, which ends takeNext's
 * walk, and is reported to the connection through a weak reference.
 */
#include "transport/qzsendsource.h"

#include "foundation/qzstuff.h"
#include "messages/inputerror.h"
#include "messages/messagekeys.h"
#include "platform/streams.h"
#include "transport/qzconnowner.h"
#include "transport/qzwire.h"
#include "transport/sendresults.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace velloq {
namespace {

// The byte count that the text in front of a file item announces for it: the
// digits after the last "." of the text's last line ("encs.300000" CR LF).
std::optional<std::uint64_t> announcedLength(const std::string& text)
{
    const std::string_view all(text);
    if (!all.ends_with(QZwire::lineEnd))
        return std::nullopt;
    const std::string_view body = all.substr(0, all.size() - QZwire::lineEnd.size());
    const std::size_t lineStart = body.rfind(QZwire::lineEnd);
    const std::string_view line =
        lineStart == std::string_view::npos ? body : body.substr(lineStart + QZwire::lineEnd.size());
    const std::size_t dot = line.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = line.substr(dot + 1);
    std::uint64_t length = 0;
    // from_chars stops at the first character that is no digit, so "300x" would give 300;
    // comparing end with the end of the digits rejects it, and failure catches a number too large
    // for 64 bits.
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return length;
}

} // namespace

QZsendSource::QZsendSource(const QZmessageRef& msg, const QZaddressRef& address, const std::string& platform,
                           const std::pair<std::string, Variant>& extra, Connection connection)
    : owner(std::move(connection))
{
    // Looked for before the text announces the bundles' lengths: a bundle
    // replaced from here on is sent again, whichever length the text took.
    for (const char* key : {messageKey::encs, messageKey::encsMac})
        if (const auto bundle = msg->get(key).objectAs<FolderItem>())
            if (GrowingFileRef growing = GrowingFile::find(bundle->absolutePath()))
                growingBundles.push_back(std::move(growing));
    message = msg->buildEncodedMessage(platform, false, extra);
    messageSize = msg->encodedMessageSize();
    // The unencoded inputs are kept because a send that starts over must encode again, to announce
    // the file's new length.
    again_ = Again{msg, address, platform};
}

// A text longer than most goes in slices: 10 bytes with most 4 give 4, 4 and 2, the index stepping
// back until the last. An empty Text with a true result means that a file is now open; its bytes
// must be claimed before the next call, which would go on to the item after it.
bool QZsendSource::takeNext(std::size_t most, Text& text)
{
    while (messageIndex < message->size() && !stopped_) {
        const std::size_t index = messageIndex++;
        const QZmessage::EncodedItem& item = (*message)[index];
        if (const auto* piece = std::get_if<std::string>(&item)) {
            text = Text{piece, pieceTaken, std::min(piece->size() - pieceTaken, most)};
            pieceTaken += text.size;
            if (pieceTaken < piece->size())
                --messageIndex;
            else
                pieceTaken = 0;
            return true;
        }
        // When openFile says no, either the file is empty and the walk goes on, or the send has
        // stopped and the loop condition ends it.
        if (const auto* file = std::get_if<FolderItem>(&item); file && openFile(*file, index)) {
            text = Text{};
            return true;
        }
    }
    return false;
}

bool QZsendSource::openFile(const FolderItem& file, std::size_t index)
{
    // The text in front of the file has told the peer how many bytes follow;
    // exactly that many must come, or the peer would read the rest of the
    // message as file data.
    const auto* announcement = index > 0 ? std::get_if<std::string>(&(*message)[index - 1]) : nullptr;
    const std::optional<std::uint64_t> announced = announcement ? announcedLength(*announcement) : std::nullopt;
    const std::string failure = sendResult::fileChangedText(file.absolutePath());
    try {
        // Gone since the connection was made: the peer has the message's
        // start and refuses it when the connection ends.
        if (endIfAFileIsMissing())
            return false;
        // Asked before the lengths are compared: a replaced bundle of another length would
        // otherwise end as a failure instead of starting over.
        const GrowingFileRef growing = growingRecord(file.absolutePath());
        if (growing && growing->state() == GrowingFile::State::Replaced) {
            startOver(file.absolutePath());
            return false;
        }
        if (!announced) {
            endWith(failure);
            return false;
        }
        const std::uint64_t length = file.exists() ? file.length() : 0;
        if (length != *announced) {
            endWith(failure);
            return false;
        }
        if (length == 0)
            return false;
        curFile = BinaryStream::open(file.absolutePath(), BinaryStream::Mode::Read);
        curFileName = file.absolutePath();
        curFileLen = remainingFileLen = length;
        drain.start(length);
        curGrowing = growing;
        return true;
    } catch (const IOException& e) {
        logInputError(owner.node.log(), e, owner.label + " QZsendConn.openFile", "cannot send " + file.absolutePath());
        endWith(failure);
        return false;
    }
}

GrowingFileRef QZsendSource::growingRecord(const std::string& path) const
{
    for (const GrowingFileRef& growing : growingBundles)
        if (growing->isAt(path))
            return growing;
    return nullptr;
}

// Looks at every file of the message, not just the next, so a later bundle that is gone ends the
// send before earlier items are wasted on it.
bool QZsendSource::endIfAFileIsMissing()
{
    for (const QZmessage::EncodedItem& item : *message) {
        const auto* file = std::get_if<FolderItem>(&item);
        if (file && !file->exists()) {
            logAt(3, "", "cannot send " + file->absolutePath() + " to " + owner.destName + ": the file is gone");
            endWith(sendResult::missingFileText);
            return true;
        }
    }
    return false;
}

void QZsendSource::endWith(const std::string& text)
{
    // Set before the client hears, since ending the connection comes back here through release.
    stopped_ = true;
    if (const auto client = owner.client.lock())
        client->endWith(text);
}

void QZsendSource::startOver(const std::string& path)
{
    stopped_ = true;
    if (const auto client = owner.client.lock())
        client->startOver(path);
}

// False means that nothing may be read now: the send has ended, starts over, or waits for the
// writer. With length 1000, 600 remaining and 700 written, 300 are readable: enough for a least of
// 256, while 500 waits. A tail shorter than least needs just its own length.
bool QZsendSource::bundleReadable(std::uint64_t& readable, std::uint64_t least)
{
    readable = remainingFileLen;
    if (!curGrowing)
        return true;
    if (curGrowing->state() == GrowingFile::State::Replaced) {
        startOver(curFileName);
        return false;
    }
    if (curGrowing->state() == GrowingFile::State::Failed) {
        logAt(3, "", "cannot send " + curFileName + ": it could not be written whole");
        endWith(sendResult::fileChangedText(curFileName));
        return false;
    }
    const std::uint64_t taken = curFileLen - remainingFileLen;
    // A negative count would turn into a huge unsigned one, so it is raised to 0 first.
    const auto written = static_cast<std::uint64_t>(std::max<std::int64_t>(curGrowing->written(), 0));
    readable = std::min(remainingFileLen, written > taken ? written - taken : 0);
    if (readable > 0 && readable >= std::min(least, remainingFileLen))
        return true;
    waitForBundle();
    return false;
}

void QZsendSource::waitForBundle()
{
    if (waitingForBundle || !curGrowing)
        return;
    waitingForBundle = true;
    curGrowing->whenChanged([this, client = owner.client] {
        // The connection owns this source: while it lives, so does the source.
        if (const auto sending = client.lock()) {
            // Cleared before the call, because bundleGrew can lead back to waitForBundle, which
            // must be able to register again.
            waitingForBundle = false;
            sending->bundleGrew();
        }
    });
}

// Claims the bytes now and reads them later, so several readers can be made ahead: two of 400 get
// offsets 0 and 400. Each holds the stream itself and outlasts release. count must not exceed
// remainingFileLen, and the span must be count bytes long. The reader returns an empty string on
// success, else the reason.
std::function<std::string(std::span<char>)> QZsendSource::blockReader(std::uint64_t count)
{
    const std::uint64_t offset = curFileLen - remainingFileLen;
    remainingFileLen -= count;
    return [file = curFile, offset](std::span<char> into) {
        try {
            return file->readAt(offset, into) == into.size() ? std::string() : std::string(fileCameUpShort);
        } catch (const IOException& e) {
            return std::string(e.what());
        }
    };
}

FileStretch QZsendSource::fileStretch(std::uint64_t count)
{
    const std::uint64_t offset = curFileLen - remainingFileLen;
    remainingFileLen -= count;
    // The failure handler is left empty here; the connection sets it before writing.
    return {curFile, offset, count, {}};
}

bool QZsendSource::finishBundle()
{
    // Remaining counts bytes not yet claimed, so at 0 some may still be unread or unsent.
    if (!curFile || remainingFileLen > 0)
        return false;
    if (owner.link)
        drain.note(*owner.link, curFileLen, true);
    if (const std::int64_t rate = drain.take(); owner.link && rate > 0)
        owner.node.drainedLinks().noteLinkDrain(owner.link->getAddress(), rate);
    curFile.reset();
    curGrowing.reset();
    return true;
}

void QZsendSource::blockFailed(const std::string& failure)
{
    // Only the bundle is read from a file, so curFileName still names it.
    logAt(3, ".sealFileBlock", "cannot send " + curFileName + ": " + failure);
    endWith(sendResult::fileChangedText(curFileName));
}

void QZsendSource::noteDrain()
{
    if (owner.link && curFile)
        drain.note(*owner.link, curFileLen - remainingFileLen, false);
}

// Clears what again() gives, so a send that starts over must fetch it before the connection leaves
// its queue.
void QZsendSource::release()
{
    curFile.reset();
    curGrowing.reset();
    growingBundles.clear();
    again_ = Again{};
}

void QZsendSource::logAt(std::int32_t level, const std::string& where, const std::string& text) const
{
    QZstuff::QZNlog(owner.node.log(), level, owner.label + " QZsendConn" + where, text);
}

} // namespace velloq
