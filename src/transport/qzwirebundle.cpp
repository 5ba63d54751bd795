/*
 * Stores the attachment bundle of one message and digests it on the way. open chooses the
 * destination, a placer or a new file, and write passes the bytes there directly or through
 * workers, whose results takeCarried collects in stream order. bundleBytes_ counts the bytes known
 * to be stored, while placingEnd_ runs ahead of it by what the workers still hold. complete gives
 * the digests and the stored bundle to the message; until the message is handed over, discard can
 * still delete the file.
 */
#include "transport/qzwirebundle.h"

#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "platform/exceptions.h"
#include "transport/qzwire.h"

#include <numeric>
#include <utility>

namespace velloq {

QZwireBundle::QZwireBundle(QZwireParserClient& client, std::string logSource, QZcipherPipeline::Where opening,
                           logger* log)
    : client_(client)
    , logSource_(std::move(logSource))
    , log_(log)
    , opening_(opening)
{
}

QZwireBundle::~QZwireBundle()
{
    discard();
}

std::size_t QZwireBundle::heldBytes() const
{
    return (placing_ ? placing_->bytes() : 0) + (placer_ ? placer_->heldBytes() : 0) + spareArrival_.capacity()
           + std::accumulate(bundleDigests_.begin(), bundleDigests_.end(), std::size_t{0},
                             [](std::size_t held, const BundleDigest& digest) { return held + digest.heldBytes(); });
}

bool QZwireBundle::open(const QZmessageRef& message, std::optional<std::uint64_t> length, bool plain)
{
    const BundleDigest::Kinds kinds = client_.wireBundleDigests(*message);
    bundleDigests_.clear();
    if (kinds.fast)
        bundleDigests_.emplace_back(BundleDigest::Kind::Fast);
    if (kinds.earlier)
        bundleDigests_.emplace_back(BundleDigest::Kind::Earlier);
    // A placer is asked for only when the length is announced; without one, or when the client
    // names none, the bundle goes into a file.
    if (length) {
        placer_ = client_.wireBundlePlacer(message, *length);
        bundleLength_ = *length;
        if (placer_) {
            carryToWorkers(plain);
            return true;
        }
    }
    FolderItem file = client_.wireNewBundleFile();
    if (file.path().empty())
        return failed("no attachments folder to receive the attachment bundle");
    try {
        // A new file only: never one that arrived in its place meanwhile.
        bundleStream_ = BinaryStream::createNew(file.path());
        // The refusal before the file counted the receptions under way.
        if (length) {
            bundleRoom_ = fileUtilities::receivingClaim::take(file.parent(), *length);
            // Only with a length: a bundle sent as a text line is completed right after its single
            // write, with no wait for workers.
            carryToWorkers(plain);
        }
        // Set only after createNew succeeded, so that discard never removes a path whose creation
        // was turned down.
        bundleFile_ = std::move(file);
        return true;
    } catch (const IOException& e) {
        return failed(e.what());
    }
}

void QZwireBundle::carryToWorkers(bool plain)
{
    if (!plain || opening_ != QZcipherPipeline::Where::OnWorkers)
        return;
    placing_ = QZcipherPipeline::make(nullptr, QZcipherPipeline::Work::Carry, opening_);
    placing_->onFrontDone([this] { client_.wireBlocksOpened(); });
}

// The placer's write is prepared here, in the caller, and only its call is left to the worker. An
// empty string means success; the file's exception is turned into text, since the worker answers
// with a string. Capturing the shared stream keeps the file open until the last such write is
// gone.
QZcipherPipeline::DataWork QZwireBundle::writeAt(std::uint64_t offset, std::size_t count)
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

QZcipherPipeline::DataWork QZwireBundle::digestingLeaves(QZcipherPipeline::DataWork work, std::uint64_t offset,
                                                         std::size_t count, std::deque<PieceLeaves>& pieces,
                                                         std::uint64_t key) const
{
    // Sized before the worker starts, one slot for each digest, so that the worker only fills
    // slots. It shares ownership, so the list outlives its entry in pieces, and it gets copies of
    // the kinds rather than reading bundleDigests_.
    auto leaves = std::make_shared<std::vector<BundleDigest::Leaves>>(bundleDigests_.size());
    pieces.push_back({key, leaves});
    std::vector<BundleDigest::Kind> kinds;
    for (const BundleDigest& digest : bundleDigests_)
        kinds.push_back(digest.kind());
    return [work = std::move(work), leaves, kinds = std::move(kinds), offset, count](std::span<char> data) {
        for (std::size_t i = 0; i < kinds.size(); ++i)
            (*leaves)[i] = BundleDigest::wholeLeaves(kinds[i], offset, std::string_view(data.data(), count));
        return work(data);
    };
}

void QZwireBundle::digest(std::string_view bytes, std::deque<PieceLeaves>& pieces, std::uint64_t key)
{
    // Keys ascend, so entries below key belong to pieces already passed. If none matches exactly,
    // the bytes are added without prepared leaves.
    while (!pieces.empty() && pieces.front().key < key)
        pieces.pop_front();
    std::shared_ptr<std::vector<BundleDigest::Leaves>> leaves;
    if (!pieces.empty() && pieces.front().key == key) {
        leaves = std::move(pieces.front().leaves);
        pieces.pop_front();
    }
    for (std::size_t i = 0; i < bundleDigests_.size(); ++i)
        bundleDigests_[i].add(bytes, leaves && i < leaves->size() ? &(*leaves)[i] : nullptr);
}

bool QZwireBundle::write(std::string_view bytes, std::string*& arrival)
{
    if (placing_) {
        // The workers digest and write an arrival of bundle bytes alone as
        // it is; a part of one, or of what waited, they take as a copy.
        const bool wholeArrival = arrival && bytes.data() == arrival->data() && bytes.size() == arrival->size();
        QZwire::Frame piece{wholeArrival ? std::move(*std::exchange(arrival, nullptr)) : std::string(bytes)};
        // The offset is where the previous piece ended: pieces of 1000 and 500 bytes get offsets 0
        // and 1000, and placingEnd_ becomes 1500. The size comes from piece, because bytes may no
        // longer be valid once the arrival's buffer was moved.
        const std::uint64_t offset = std::exchange(placingEnd_, placingEnd_ + piece.bytes.size());
        const std::size_t count = piece.bytes.size();
        placing_->push(std::move(piece),
                       digestingLeaves(writeAt(offset, count), offset, count, placingLeaves_, offset));
        // Collects whatever is finished by now, so a false answer here can stem from an earlier
        // piece.
        return takeCarried();
    }
    for (BundleDigest& digest : bundleDigests_)
        digest.add(bytes);
    try {
        if (placer_) {
            // Bytes of blocks cut before the workers began writing lie in the
            // range readied then.
            const std::string failure =
                readiedWrite_ ? readiedWrite_(bundleBytes_, bytes) : placer_->place(bundleBytes_, bytes);
            if (!failure.empty())
                throw IOException(failure);
            return writtenUpTo(bundleBytes_ + bytes.size());
        }
        bundleStream_->write(bytes);
        bundleBytes_ += bytes.size();
        if (bundleRoom_)
            bundleRoom_->writtenUpTo(bundleBytes_);
        return true;
    } catch (const IOException& e) {
        return failed(e.what());
    }
}

bool QZwireBundle::takeCarried()
{
    while (placing_ && placing_->frontDone()) {
        QZcipherPipeline::Result placed = placing_->takeFront();
        if (!placed.failure.empty())
            return failed(placed.failure);
        // The key is the offset the piece was pushed under: pieces come back in order, so
        // bundleBytes_ still equals it. Hence the digest comes before writtenUpTo advances the
        // count, and the buffer is given away last.
        digest(placed.frame.bytes, placingLeaves_, bundleBytes_);
        if (!writtenUpTo(bundleBytes_ + placed.frame.bytes.size()))
            return false;
        keepSpareArrival(std::move(placed.frame.bytes));
    }
    return true;
}

void QZwireBundle::keepSpareArrival(std::string buffer)
{
    // The larger of the two: the next arrival mostly fits in it.
    if (buffer.capacity() > spareArrival_.capacity())
        spareArrival_ = std::move(buffer);
}

// end is counted from the bundle's first byte, not from the last call: 500 bytes after the first
// 1000 make it 1500.
bool QZwireBundle::writtenUpTo(std::uint64_t end)
{
    bundleBytes_ = end;
    if (bundleRoom_)
        bundleRoom_->writtenUpTo(end);
    if (!placer_)
        return true;
    if (const std::string failure = placer_->written(end); !failure.empty())
        return failed(failure);
    return true;
}

// Must precede the write of these bytes. If 300 bytes of the bundle lie in blocks already cut, the
// placer readies 300, and write then uses that range from offset 0. The file needs no such step,
// as write appends to it.
void QZwireBundle::readyEarlierBytes(std::uint64_t count)
{
    if (placer_)
        readiedWrite_ = placer_->prepare(count);
}

// Call it only when carryingBytes is false, since the digests and the file must have every piece
// by then.
bool QZwireBundle::complete(QZmessage& message)
{
    for (const BundleDigest& digest : bundleDigests_)
        (digest.kind() == BundleDigest::Kind::Fast ? message.arrivedBundleDigest : message.arrivedEarlierBundleDigest) =
            digest.hex();
    if (placer_) {
        if (const std::string failure = placer_->finish(message); !failure.empty())
            return failed(failure);
        // Ends isOpen while begun stays true, so that a second bundle is still refused.
        placed_ = true;
        return true;
    }
    try {
        // Closed explicitly, so that an error on closing fails the bundle instead of passing
        // unnoticed.
        bundleStream_->close();
    } catch (const IOException& e) {
        return failed(e.what());
    }
    bundleStream_.reset();
    bundleRoom_.reset();
    // The message gets a copy of the item; bundleFile_ stays set until handOver, so a message
    // refused after this point still has its file deleted.
    message.set(messageKey::encs, std::make_shared<FolderItem>(bundleFile_));
    return true;
}

bool QZwireBundle::failed(const std::string& why)
{
    QZstuff::QZNlog(log_, 3, logSource_, why);
    return false;
}

void QZwireBundle::discard()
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
    // Empty after handOver, with a placer, or after an earlier discard, so the destructor can call
    // this again without harm.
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
