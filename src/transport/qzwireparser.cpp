#include "transport/qzwireparser.h"

#include "foundation/serializable.h"
#include "messages/messagekeys.h"
#include "platform/stringroom.h"
#include "platform/text.h"
#include "transport/qzreceiverclient.h"
#include "transport/qzwire.h"

#include <algorithm>
#include <limits>

namespace velloq {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A file pair's length: decimal digits, none meaning 0. False for anything
// else, and for a count beyond 63 bits.
bool readFileLength(std::string_view digits, std::uint64_t& length)
{
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    length = 0;
    for (char c : digits) {
        if (!isDigit(c))
            return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (length > (largest - digit) / 10)
            return false;
        length = length * 10 + digit;
    }
    return true;
}

// What the blocks waiting to be opened may hold before the parser is busy:
// a few arrivals (of up to 1 MiB each), so that the next one is read while
// the workers open the last and a worker scheduled late stalls nothing. Not
// more: what they hold is a receiving node's memory at its peak, and 4 MiB
// carried no faster than 3. One block always goes in, whatever its size.
constexpr std::size_t maxOpeningBytes = 3u << 20;
constexpr std::size_t maxOpeningBlocks = 64;

bool full(const QZcipherPipeline* pipeline)
{
    return pipeline && (pipeline->count() >= maxOpeningBlocks || pipeline->bytes() >= maxOpeningBytes);
}

bool working(const QZcipherPipeline* pipeline)
{
    return pipeline && !pipeline->empty();
}

} // namespace

QZwireParser::QZwireParser(QZwireParserClient& client, std::string logSource, Opening opening, logger* log)
    : client_(client)
    , message_(std::make_shared<QZmessage>(log))
    , opening_(opening)
    , bundle_(client, std::move(logSource), opening, log)
{
}

bool QZwireParser::busy() const
{
    return !done_ && ((blocks_ && full(&blocks_->opener())) || full(bundle_.carrying()));
}

bool QZwireParser::opening() const
{
    return !done_ && ((blocks_ && working(&blocks_->opener())) || working(bundle_.carrying()));
}

bool QZwireParser::bundleCutShort() const
{
    if (done_ || !bundle_.isOpen())
        return false;
    // The blocks cut so far end before the bundle does; before its key line
    // is read from them, where it ends is not known yet.
    if (blocks_)
        return blocks_->bundleCutShort();
    return mode_ == Mode::Raw && rawRemaining_ > 0;
}

void QZwireParser::feed(std::string_view bytes)
{
    if (done_)
        return;
    if (blocks_) {
        if (readOpenedBlocks())
            blocks_->cut(bytes);
        readOpenedBlocks();
    } else if (decided_) {
        // With nothing new, the bundle may still have to be ended once its
        // last bytes were placed.
        if (!bundle_.takeCarried())
            refuseBundle();
        else if (!bytes.empty() || bundle_.carrying())
            handleData(bytes);
    } else if (bytes.empty()) {
        return;
    } else if (raw_.empty() && bytes.front() != '~') {
        decided_ = true;
        handleData(bytes);
    } else {
        raw_.append(bytes);
        readCipherHeader();
    }
    afterFeeding();
}

void QZwireParser::afterFeeding()
{
    if (done_) {
        // Nothing more is read: what was waiting goes.
        std::string().swap(raw_);
        std::string().swap(buffer_);
        bundle_.dropSpareArrival();
        bufferStart_ = 0;
    }
}

void QZwireParser::feedArrival(std::string arrival)
{
    arrival_ = &arrival;
    feed(arrival);
    arrival_ = nullptr;
}

std::size_t QZwireParser::feedFrom(std::size_t available, const Source& read)
{
    std::size_t taken = 0;
    if (blocks_ && !done_) {
        readOpenedBlocks();
        while (taken < available && !done_ && !blocks_->cutOff() && !busy()) {
            const std::size_t got = blocks_->readNext(available - taken, read);
            if (got == 0)
                break;
            taken += got;
        }
        readOpenedBlocks();
        afterFeeding();
        // Bytes after the blocks are read and dropped, as feed drops them.
        if (!done_ && !blocks_->cutOff())
            return taken;
    }
    // In the buffer of an arrival the workers are done with, where there is
    // one: a new one costs the event loop an allocation. Only what is read is
    // kept, and the room is not cleared before.
    std::string arrival = bundle_.takeSpareArrival();
    overwriteRoom(arrival, available - taken, [&read](std::span<char> room) { return room.empty() ? 0 : read(room); });
    taken += arrival.size();
    feedArrival(std::move(arrival));
    return taken;
}

std::size_t QZwireParser::heldBytes() const
{
    if (done_)
        return 0;
    return raw_.capacity() + buffer_.capacity() + static_cast<std::size_t>(textBytes_)
           + (blocks_ ? blocks_->opener().bytes() : 0) + catalogsHeld_
           + (catalogReader_ ? catalogReader_->heldBytes() : 0) + bundle_.heldBytes();
}

void QZwireParser::readCipherHeader()
{
    const QZwire::CipherHeader header = QZwire::readCipherHeader(raw_);
    if (header.state == QZwire::CipherHeader::State::Incomplete)
        return;
    if (header.state == QZwire::CipherHeader::State::Malformed) {
        refuse(QZwire::refusal::malformedHeader);
        return;
    }
    std::string error;
    QZencryptionRef cipher = client_.wireCipherForHeader(raw_.substr(0, header.length), error);
    if (!cipher) {
        refuse(error.empty() ? QZwire::refusal::noDecrypter : error);
        return;
    }
    decided_ = true;
    placesBound_ = cipher->framing() != BlockFraming::earlier;
    blocks_ = std::make_unique<QZwireBlocks>(std::move(cipher), opening_, client_, bundle_,
                                             [this] { return readOpenedBlocks(); });
    const std::string rest = raw_.substr(header.length);
    raw_.clear();
    raw_.shrink_to_fit();
    blocks_->cut(rest);
    readOpenedBlocks();
}

bool QZwireParser::readOpenedBlocks()
{
    while (!done_ && blocks_->frontOpened()) {
        const QZwireBlocks::Opened opened = blocks_->takeOpened();
        if (!opened.result.ok) {
            refuse(blocks_->cipher()->unopenedRefusal());
            break;
        }
        if (!opened.result.failure.empty()) {
            bundle_.failed(opened.result.failure);
            refuseBundle();
            break;
        }
        std::string_view data = opened.result.frame.dataView();
        if (opened.bundleWritten > 0) {
            if (!takeBundleWrittenByWorker(opened.bundleWritten))
                break;
            data.remove_prefix(opened.bundleWritten);
        }
        handleData(data);
        // The message ends in its last block, and nowhere else.
        if (!done_ && placesBound_ && blocks_->lastTaken())
            refuse(QZwire::refusal::unendedStream);
    }
    // What is still being opened is no longer wanted.
    if (done_)
        blocks_->stop();
    return !done_;
}

bool QZwireParser::takeBundleWrittenByWorker(std::uint64_t count)
{
    // The block's bundle bytes are the next the stream expects: the bundle
    // is under way, and nothing of it waits in the buffer.
    if (mode_ != Mode::Raw || !bundle_.isOpen() || rawRemaining_ < count || bufferStart_ != buffer_.size()) {
        bundle_.failed("a worker wrote bundle bytes that the stream did not expect");
        return refuseBundle();
    }
    rawRemaining_ -= count;
    if (!bundle_.writtenUpTo(bundle_.bytes() + count))
        return refuseBundle();
    return rawRemaining_ > 0 || completeBundlePair();
}

void QZwireParser::handleData(std::string_view incoming)
{
    // Parse straight from the arrival when nothing is left from before, so
    // that the bundle's bytes go from the arrival to the file uncopied.
    const bool fromIncoming = bufferStart_ == buffer_.size();
    if (!fromIncoming)
        buffer_.append(incoming);
    std::string_view rest = fromIncoming ? incoming : std::string_view(buffer_).substr(bufferStart_);

    while (!done_) {
        if (mode_ == Mode::Raw) {
            if (bundle_.isOpen()) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), rawRemaining_));
                if (n > 0 && !bundle_.write(rest.substr(0, n), arrival_)) {
                    refuseBundle();
                    break;
                }
                rest.remove_prefix(n);
                rawRemaining_ -= n;
                // The pair ends once the bundle's every byte is placed.
                if (rawRemaining_ > 0 || bundle_.carryingBytes() || !completeBundlePair())
                    break;
            } else {
                if (rest.size() < rawRemaining_)
                    break;
                const auto n = static_cast<std::size_t>(rawRemaining_);
                const std::string value(rest.substr(0, n));
                rest.remove_prefix(n);
                completePair(value);
            }
            continue;
        }
        if (rest.empty())
            break;
        if (catalogReader_) {
            if (!readCatalog(rest))
                break;
            continue;
        }
        const std::size_t lineEnd = rest.find(QZwire::lineEnd, scanFrom_);
        if (lineEnd == std::string_view::npos) {
            if (rest.size() > QZwire::maxLineLength + 1) {
                refuse(QZwire::refusal::lineTooLong);
                break;
            }
            // A CR at the very end may still be followed by its LF.
            scanFrom_ = rest.size() - 1;
            break;
        }
        scanFrom_ = 0;
        if (lineEnd > QZwire::maxLineLength) {
            refuse(QZwire::refusal::lineTooLong);
            break;
        }
        const std::string line(rest.substr(0, lineEnd));
        rest.remove_prefix(lineEnd + QZwire::lineEnd.size());
        if (!countTextBytes(line.size() + QZwire::lineEnd.size()))
            break;
        if (!expectingValue_) {
            if (!takeKeyLine(line))
                break;
            // The bundle's place in the stream is known: the workers write
            // its part of every block cut from now on.
            if (bundle_.isOpen() && mode_ == Mode::Raw && opening_ == Opening::OnWorkers && blocks_) {
                // The bytes before, in blocks cut already, come first.
                bundle_.readyEarlierBytes(blocks_->workersWriteBundle(rest.size(), rawRemaining_));
            }
        } else if (bundle_.isOpen()) {
            // The bundle sent as a text pair: its value is the escaped content.
            std::string* noArrival = nullptr;
            if (!bundle_.write(CRLFstuff::CRLFdecoder(line), noArrival)) {
                refuseBundle();
                break;
            }
            if (!completeBundlePair())
                break;
        } else {
            completePair(line);
        }
    }

    if (done_) {
        buffer_.clear();
        bufferStart_ = 0;
    } else if (fromIncoming) {
        buffer_.assign(rest);
        bufferStart_ = 0;
    } else {
        bufferStart_ = buffer_.size() - rest.size();
        if (bufferStart_ == buffer_.size()) {
            buffer_.clear();
            bufferStart_ = 0;
        } else if (bufferStart_ > buffer_.size() / 2) {
            buffer_.erase(0, bufferStart_);
            bufferStart_ = 0;
        }
    }
}

bool QZwireParser::takeKeyLine(std::string_view line)
{
    if (line == ".") {
        finish();
        return false;
    }
    // Blank lines between pairs are skipped.
    if (line.empty())
        return true;
    const std::size_t dot = line.find('.');
    key_ = std::string(line.substr(0, dot));
    expectingValue_ = true;
    const bool isBundle = text::equalsIgnoringCase(key_, messageKey::encs);
    if (dot != std::string_view::npos) {
        std::uint64_t length = 0;
        if (!readFileLength(line.substr(dot + 1), length)) {
            refuse(QZwire::refusal::badFileLength);
            return false;
        }
        if (isBundle) {
            if (const std::string why = client_.wireBundleRefusal(message_, length); !why.empty()) {
                refuse(why);
                return false;
            }
            mode_ = Mode::Raw;
            rawRemaining_ = length;
            return openBundle(length);
        } else {
            // Any other file pair is kept in memory with the message.
            if (length > QZwire::maxFilePairLength) {
                refuse(QZwire::refusal::filePairTooLong);
                return false;
            }
            if (!countTextBytes(length))
                return false;
        }
        mode_ = Mode::Raw;
        rawRemaining_ = length;
    } else if (text::equalsIgnoringCase(key_, messageKey::encsCat)
               || text::equalsIgnoringCase(key_, messageKey::encsCatMac)) {
        catalogReader_.emplace(QZmessage::catalogReaderForPeer());
    }
    return !isBundle || openBundle(std::nullopt);
}

bool QZwireParser::openBundle(std::optional<std::uint64_t> length)
{
    if (bundle_.begun()) {
        refuse(QZwire::refusal::secondBundle);
        return false;
    }
    try {
        return bundle_.open(message_, length, !blocks_) || refuseBundle();
    } catch (const QZreceiveRefused& refusal) {
        // The placer's maker refused the message before its bundle's first byte.
        refuse(refusal.what());
        return false;
    }
}

bool QZwireParser::completeBundlePair()
{
    if (!bundle_.complete(*message_))
        return refuseBundle();
    completePair({});
    return true;
}

bool QZwireParser::readCatalog(std::string_view& rest)
{
    const std::size_t lineEnd = rest.find(QZwire::lineEnd);
    // A CR at the very end may still be followed by its LF.
    const std::size_t take = lineEnd != std::string_view::npos ? lineEnd : rest.size() - (rest.back() == '\r' ? 1 : 0);
    catalogTextBytes_ += take;
    if (catalogTextBytes_ > attachmentsCatalog::maxTextFromPeer) {
        refuse(QZwire::refusal::lineTooLong);
        return false;
    }
    catalogReader_->read(rest.substr(0, take));
    rest.remove_prefix(take);
    if (lineEnd == std::string_view::npos || !countTextBytes(QZwire::lineEnd.size()))
        return false;
    rest.remove_prefix(QZwire::lineEnd.size());
    message_->setCatalog(key_, *catalogReader_);
    if (const auto catalog = message_->get(key_).objectAs<attachmentsCatalog>())
        catalogsHeld_ += catalog->catalog->heldBytes();
    catalogReader_.reset();
    endPair({});
    return true;
}

bool QZwireParser::countTextBytes(std::uint64_t count)
{
    textBytes_ += count;
    if (textBytes_ <= QZwire::maxMessageTextLength)
        return true;
    refuse(QZwire::refusal::messageTooLong);
    return false;
}

void QZwireParser::completePair(const std::string& value)
{
    // The only bundle a peer hands over is the file received here: a bundle
    // named among the pairs would point at another message's files.
    if (!text::equalsIgnoringCase(key_, messageKey::encs) && !text::equalsIgnoringCase(key_, messageKey::encsMac))
        message_->decodeAndSetFromPeer(key_, value);
    endPair(value);
}

void QZwireParser::endPair(const std::string& value)
{
    key_.clear();
    expectingValue_ = false;
    mode_ = Mode::Line;
    rawRemaining_ = 0;
    switch (++pairsRead_) {
    case 1: platform_ = value; break;
    case 2: version_ = value; break;
    case 3: flags_ = value; break;
    case 4: client_.wireSenderArrived(platform_, version_, flags_, value); break;
    default: break;
    }
}

void QZwireParser::finish()
{
    if (placesBound_ && !blocks_->lastTaken()) {
        refuse(QZwire::refusal::unendedStream);
        return;
    }
    done_ = true;
    bundle_.handOver();
    client_.wireMessageArrived(message_);
}

void QZwireParser::refuse(const std::string& text)
{
    done_ = true;
    bundle_.discard();
    client_.wireRefused(text);
}

bool QZwireParser::refuseBundle()
{
    refuse(QZwire::refusal::cannotStoreBundle);
    return false;
}

} // namespace velloq
