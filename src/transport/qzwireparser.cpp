#include "transport/qzwireparser.h"

#include "foundation/qzstuff.h"
#include "foundation/serializable.h"
#include "messages/messagekeys.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "transport/qzwire.h"

#include <algorithm>
#include <array>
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

// Blocks are cut into buffers that grow with what arrives: a length prefix
// alone, however large, reserves no more than this.
constexpr std::size_t blockReserveLimit = 1u << 20;

// What the blocks waiting to be opened may hold before the parser is busy:
// a few arrivals, so that the next one is read while the workers open the
// last and a worker scheduled late stalls nothing. One block always goes
// in, whatever its size.
constexpr std::size_t maxOpeningBytes = 4u << 20;
constexpr std::size_t maxOpeningBlocks = 64;

} // namespace

QZwireParser::QZwireParser(QZwireParserClient& client, std::string logSource, Opening opening, logger* log)
    : client_(client)
    , logSource_(std::move(logSource))
    , log_(log)
    , message_(std::make_shared<QZmessage>(log))
    , opening_(opening)
{
}

QZwireParser::~QZwireParser()
{
    for (const QZcipherPipelineRef& pipeline : {opener_, placing_})
        if (pipeline)
            pipeline->stop();
    discardBundle();
}

bool QZwireParser::busy() const
{
    const auto full = [](const QZcipherPipelineRef& pipeline) {
        return pipeline && (pipeline->count() >= maxOpeningBlocks || pipeline->bytes() >= maxOpeningBytes);
    };
    return !done_ && (full(opener_) || full(placing_));
}

bool QZwireParser::opening() const
{
    return !done_ && ((opener_ && !opener_->empty()) || (placing_ && !placing_->empty()));
}

bool QZwireParser::bundleCutShort() const
{
    if (done_ || !bundleOpen())
        return false;
    // The blocks cut so far end before the bundle does; before its key line
    // is read from them, where it ends is not known yet.
    if (cipher_)
        return workersWriteFrom_ != 0 && cutEnd_ < bundleEnd_;
    return mode_ == Mode::Raw && rawRemaining_ > 0;
}

void QZwireParser::feed(std::string_view bytes)
{
    if (done_)
        return;
    if (cipher_) {
        readOpenedBlocks();
        splitBlocks(bytes);
        readOpenedBlocks();
    } else if (decided_) {
        // With nothing new, the bundle may still have to be ended once its
        // last bytes were placed.
        if (takePlaced() && (!bytes.empty() || placing_))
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
        std::string().swap(spareArrival_);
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
    if (cipher_ && !done_) {
        readOpenedBlocks();
        while (taken < available && !done_ && !cutOff_ && !busy()) {
            const std::size_t left = available - taken;
            std::size_t got = 0;
            if (blockLength_ == 0) {
                // A length prefix is read as it is, with no more of the
                // block than fits beside its shortest form.
                std::array<char, QZwire::maxBlockLengthDigits + 1> prefix{};
                got = read(std::span(prefix).first(std::min(left, prefix.size() - lengthDigits_.size())));
                splitBlocks(std::string_view(prefix.data(), got));
            } else {
                // The block grows by what waits, so that a length alone
                // claims no memory.
                const std::size_t had = block_.bytes.size();
                block_.bytes.resize(had + static_cast<std::size_t>(std::min<std::uint64_t>(blockLength_ - had, left)));
                got = read(std::span(block_.bytes).subspan(had));
                block_.bytes.resize(had + got);
                if (block_.bytes.size() == blockLength_)
                    cutBlock();
            }
            if (got == 0)
                break;
            taken += got;
        }
        readOpenedBlocks();
        afterFeeding();
        // Bytes after the blocks are read and dropped, as feed drops them.
        if (!done_ && !cutOff_)
            return taken;
    }
    // In the buffer of an arrival the workers are done with: a new one would
    // first be cleared, byte by byte, on the event loop.
    std::string arrival = std::exchange(spareArrival_, {});
    arrival.resize(available - taken);
    arrival.resize(arrival.empty() ? 0 : read(arrival));
    taken += arrival.size();
    feedArrival(std::move(arrival));
    return taken;
}

std::size_t QZwireParser::heldBytes() const
{
    if (done_)
        return 0;
    return raw_.capacity() + buffer_.capacity() + spareArrival_.capacity() + static_cast<std::size_t>(textBytes_)
           + (opener_ ? opener_->bytes() : 0) + (placing_ ? placing_->bytes() : 0) + catalogsHeld_
           + (catalogReader_ ? catalogReader_->heldBytes() : 0) + (placer_ ? placer_->heldBytes() : 0)
           + bundleDigest_.heldBytes();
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
    cipher_ = std::move(cipher);
    opener_ = QZcipherPipeline::make(cipher_, QZcipherPipeline::Work::Open, opening_);
    opener_->onFrontDone([this] { client_.wireBlocksOpened(); });
    const std::string rest = raw_.substr(header.length);
    raw_.clear();
    raw_.shrink_to_fit();
    splitBlocks(rest);
    readOpenedBlocks();
}

void QZwireParser::splitBlocks(std::string_view incoming)
{
    while (!done_ && !cutOff_ && !incoming.empty()) {
        if (blockLength_ == 0) {
            while (!incoming.empty() && lengthDigits_.size() <= QZwire::maxBlockLengthDigits
                   && isDigit(incoming.front())) {
                lengthDigits_ += incoming.front();
                incoming.remove_prefix(1);
            }
            if (incoming.empty() && lengthDigits_.size() <= QZwire::maxBlockLengthDigits)
                break;
            std::uint64_t length = 0;
            for (char digit : lengthDigits_)
                length = length * 10 + static_cast<std::uint64_t>(digit - '0');
            // A writer of this protocol never sends an empty block, and no
            // block of its exceeds the largest text piece.
            if (lengthDigits_.size() > QZwire::maxBlockLengthDigits || incoming.front() != '.' || lengthDigits_.empty()
                || length == 0 || length > QZwire::maxBlockLength) {
                // Refused in its turn, after the blocks before it.
                cutOff_ = true;
                opener_->pushFailure();
                break;
            }
            incoming.remove_prefix(1);
            lengthDigits_.clear();
            blockLength_ = length;
            block_.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, blockReserveLimit)));
            continue;
        }
        const auto take =
            static_cast<std::size_t>(std::min<std::uint64_t>(blockLength_ - block_.bytes.size(), incoming.size()));
        block_.bytes.append(incoming.substr(0, take));
        incoming.remove_prefix(take);
        if (block_.bytes.size() < blockLength_)
            break;
        cutBlock();
    }
    if (cutOff_ && opening_ == Opening::InPlace)
        readOpenedBlocks();
}

void QZwireParser::cutBlock()
{
    block_.dataStart = std::min(cipher_->sealOverhead(), block_.bytes.size());
    const std::uint64_t dataLength = block_.bytes.size() - block_.dataStart;
    opener_->push(std::exchange(block_, {}), bundleWriteOfNextBlock(dataLength));
    cutEnd_ += dataLength;
    blockLength_ = 0;
    // Opened at once, the block is read before the next is cut, as it
    // would be had it arrived alone.
    if (opening_ == Opening::InPlace)
        readOpenedBlocks();
}

void QZwireParser::readOpenedBlocks()
{
    while (!done_ && opener_ && opener_->frontDone()) {
        const QZcipherPipeline::Result opened = opener_->takeFront();
        if (!opened.ok) {
            refuse(QZwire::refusal::badCryptFormat);
            break;
        }
        if (!opened.failure.empty()) {
            refuseBundle(opened.failure);
            break;
        }
        std::string_view data = opened.frame.dataView();
        const std::uint64_t start = std::exchange(readEnd_, readEnd_ + data.size());
        if (workersWriteFrom_ != 0 && start >= workersWriteFrom_ && start < bundleEnd_) {
            const auto written = static_cast<std::size_t>(std::min<std::uint64_t>(bundleEnd_ - start, data.size()));
            digestPiece(data.substr(0, written), openerLeaves_, start);
            if (!takeBundleWrittenByWorker(written))
                break;
            data.remove_prefix(written);
        }
        handleData(data);
    }
    // What is still being opened is no longer wanted.
    if (done_ && opener_)
        opener_->stop();
}

QZcipherPipeline::DataWork QZwireParser::bundleWriteOfNextBlock(std::uint64_t dataLength)
{
    if (workersWriteFrom_ == 0 || cutEnd_ >= bundleEnd_ || dataLength == 0)
        return {};
    const auto count = static_cast<std::size_t>(std::min(bundleEnd_ - cutEnd_, dataLength));
    const std::uint64_t offset = cutEnd_ - bundleStart_;
    return digestingLeaves(bundleWriteAt(offset, count), offset, count, openerLeaves_, cutEnd_);
}

QZcipherPipeline::DataWork QZwireParser::digestingLeaves(QZcipherPipeline::DataWork work, std::uint64_t offset,
                                                         std::size_t count, std::deque<PieceLeaves>& pieces,
                                                         std::uint64_t key)
{
    auto leaves = std::make_shared<BundleDigest::Leaves>();
    pieces.push_back({key, leaves});
    return [work = std::move(work), leaves, offset, count](std::span<char> data) {
        *leaves = BundleDigest::wholeLeaves(offset, std::string_view(data.data(), count));
        return work(data);
    };
}

void QZwireParser::digestPiece(std::string_view bytes, std::deque<PieceLeaves>& pieces, std::uint64_t key)
{
    while (!pieces.empty() && pieces.front().key < key)
        pieces.pop_front();
    std::shared_ptr<BundleDigest::Leaves> leaves;
    if (!pieces.empty() && pieces.front().key == key) {
        leaves = std::move(pieces.front().leaves);
        pieces.pop_front();
    }
    bundleDigest_.add(bytes, leaves.get());
}

bool QZwireParser::takeBundleWrittenByWorker(std::uint64_t count)
{
    // The block's bundle bytes are the next the stream expects: the bundle
    // is under way, and nothing of it waits in the buffer.
    if (mode_ != Mode::Raw || !bundleOpen() || rawRemaining_ < count || bufferStart_ != buffer_.size()) {
        refuseBundle("a worker wrote bundle bytes that the stream did not expect");
        return false;
    }
    rawRemaining_ -= count;
    if (!bundleWritten(bundleBytes_ + count))
        return false;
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
            if (bundleOpen()) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), rawRemaining_));
                if (n > 0 && !writeBundle(rest.substr(0, n)))
                    break;
                rest.remove_prefix(n);
                rawRemaining_ -= n;
                // The pair ends once the bundle's every byte is placed.
                if (rawRemaining_ > 0 || (placing_ && !placing_->empty()) || !completeBundlePair())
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
            if (bundleOpen() && mode_ == Mode::Raw && opening_ == Opening::OnWorkers && cipher_) {
                bundleStart_ = readEnd_ - rest.size();
                bundleEnd_ = bundleStart_ + rawRemaining_;
                workersWriteFrom_ = cutEnd_;
                // The bytes before, in blocks cut already, come first.
                if (placer_)
                    readiedWrite_ = placer_->prepare(std::min(cutEnd_, bundleEnd_) - bundleStart_);
            }
        } else if (bundleStream_) {
            // The bundle sent as a text pair: its value is the escaped content.
            if (!writeBundle(CRLFstuff::CRLFdecoder(line)) || !completeBundlePair())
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
            if (const std::string why = client_.wireBundleRefusal(length); !why.empty()) {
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
    if (!bundleFile_.path().empty() || placer_) {
        refuse(QZwire::refusal::secondBundle);
        return false;
    }
    if (length) {
        placer_ = client_.wireBundlePlacer(message_, *length);
        bundleLength_ = *length;
        if (placer_) {
            carryToWorkers();
            return true;
        }
    }
    FolderItem file = client_.wireNewBundleFile();
    if (file.path().empty()) {
        refuseBundle("no attachments folder to receive the attachment bundle");
        return false;
    }
    try {
        // A new file only: never one that arrived in its place meanwhile.
        bundleStream_ = BinaryStream::createNew(file.path());
        // The refusal before the file counted the receptions under way.
        if (length) {
            bundleRoom_ = fileUtilities::receivingClaim::take(file.parent(), *length);
            carryToWorkers();
        }
        bundleFile_ = std::move(file);
        return true;
    } catch (const IOException& e) {
        refuseBundle(e.what());
        return false;
    }
}

void QZwireParser::carryToWorkers()
{
    if (cipher_ || opening_ != Opening::OnWorkers)
        return;
    placing_ = QZcipherPipeline::make(nullptr, QZcipherPipeline::Work::Carry, opening_);
    placing_->onFrontDone([this] { client_.wireBlocksOpened(); });
}

QZcipherPipeline::DataWork QZwireParser::bundleWriteAt(std::uint64_t offset, std::size_t count)
{
    if (placer_)
        return [write = placer_->prepare(count), offset, count](std::span<char> data) {
            return write(offset, std::string_view(data.data(), count));
        };
    return [file = bundleStream_, offset, count](std::span<char> data) {
        try {
            file->writeAt(offset, std::string_view(data.data(), count));
            return std::string();
        } catch (const IOException& e) {
            return std::string(e.what());
        }
    };
}

bool QZwireParser::writeBundle(std::string_view bytes)
{
    if (placing_) {
        // The workers digest and write an arrival of bundle bytes alone as
        // it is; a part of one, or of what waited, they take as a copy.
        const bool wholeArrival = arrival_ && bytes.data() == arrival_->data() && bytes.size() == arrival_->size();
        QZwire::Frame piece{wholeArrival ? std::move(*std::exchange(arrival_, nullptr)) : std::string(bytes)};
        const std::uint64_t offset = std::exchange(placingEnd_, placingEnd_ + piece.bytes.size());
        const std::size_t count = piece.bytes.size();
        placing_->push(std::move(piece),
                       digestingLeaves(bundleWriteAt(offset, count), offset, count, placingLeaves_, offset));
        return takePlaced();
    }
    bundleDigest_.add(bytes);
    try {
        if (placer_) {
            // Bytes of blocks cut before the workers began writing lie in the
            // range readied then.
            const std::string failure =
                readiedWrite_ ? readiedWrite_(bundleBytes_, bytes) : placer_->place(bundleBytes_, bytes);
            if (!failure.empty())
                throw IOException(failure);
            return bundleWritten(bundleBytes_ + bytes.size());
        }
        bundleStream_->write(bytes);
        bundleBytes_ += bytes.size();
        if (bundleRoom_)
            bundleRoom_->writtenUpTo(bundleBytes_);
        return true;
    } catch (const IOException& e) {
        refuseBundle(e.what());
        return false;
    }
}

bool QZwireParser::takePlaced()
{
    while (!done_ && placing_ && placing_->frontDone()) {
        QZcipherPipeline::Result placed = placing_->takeFront();
        if (!placed.failure.empty()) {
            refuseBundle(placed.failure);
        } else {
            digestPiece(placed.frame.bytes, placingLeaves_, bundleBytes_);
            bundleWritten(bundleBytes_ + placed.frame.bytes.size());
            if (!done_ && placed.frame.bytes.size() > spareArrival_.size())
                spareArrival_ = std::move(placed.frame.bytes);
        }
    }
    return !done_;
}

bool QZwireParser::bundleWritten(std::uint64_t end)
{
    bundleBytes_ = end;
    if (bundleRoom_)
        bundleRoom_->writtenUpTo(end);
    if (!placer_)
        return true;
    if (const std::string failure = placer_->written(end); !failure.empty()) {
        refuseBundle(failure);
        return false;
    }
    return true;
}

bool QZwireParser::completeBundlePair()
{
    message_->arrivedBundleDigest = bundleDigest_.hex();
    if (placer_) {
        if (const std::string failure = placer_->finish(*message_); !failure.empty()) {
            refuseBundle(failure);
            return false;
        }
        placed_ = true;
        completePair({});
        return true;
    }
    try {
        bundleStream_->close();
    } catch (const IOException& e) {
        refuseBundle(e.what());
        return false;
    }
    bundleStream_.reset();
    bundleRoom_.reset();
    message_->set(messageKey::encs, std::make_shared<FolderItem>(bundleFile_));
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
    done_ = true;
    // The bundle is the message's from here on.
    bundleFile_ = FolderItem();
    client_.wireMessageArrived(message_);
}

void QZwireParser::refuse(const std::string& text)
{
    done_ = true;
    discardBundle();
    client_.wireRefused(text);
}

void QZwireParser::refuseBundle(const std::string& why)
{
    QZstuff::QZNlog(log_, 3, logSource_, why);
    refuse(QZwire::refusal::cannotStoreBundle);
}

void QZwireParser::discardBundle()
{
    // Workers may still write into the file: the last of them closes it.
    bundleStream_.reset();
    bundleRoom_.reset();
    // What was placed goes with the placer; what the workers still place
    // is not waited for.
    if (placing_)
        placing_->stop();
    placer_.reset();
    readiedWrite_ = nullptr;
    if (bundleFile_.path().empty())
        return;
    try {
        bundleFile_.remove();
    } catch (const IOException& e) {
        QZstuff::QZNlog(log_, 3, logSource_, e.what());
    }
    bundleFile_ = FolderItem();
}

} // namespace velloq
