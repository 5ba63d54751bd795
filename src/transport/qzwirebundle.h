#pragma once
// The attachment bundle of one arriving message, from its key line until
// the message is handed over: written into a new file in the attachments
// folder, or given to the placer its client names, which places the items
// as they arrive. Its bytes are digested as they come, so that the message
// can be known again by its content.
//
// On a plain connection whose blocks would be opened on workers, the
// workers take each arrival's bundle bytes, digest them and place them or
// write them into the file, so that the event loop neither makes the items
// nor digests nor writes the bundle. The workers that open enciphered
// blocks write the bundle's part of them through the writes this hands out.
//
// Each operation that fails answers false; why went to the log, since the
// peer hears only that the bundle was not stored.
#include "bundle/bundledigest.h"
#include "foundation/receivingroom.h"
#include "messages/qzmessage.h"
#include "platform/folderitem.h"
#include "platform/streams.h"
#include "transport/qzbundleplacer.h"
#include "transport/qzcipherpipeline.h"
#include "transport/qzwireparserclient.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloq {

class logger;

class QZwireBundle {
public:
    // logSource names the connection in the log lines about the bundle,
    // which go to log (nullptr: nowhere).
    QZwireBundle(QZwireParserClient& client, std::string logSource, QZcipherPipeline::Where opening, logger* log);
    // Deletes a bundle file that was not handed over with a whole message.
    ~QZwireBundle();
    QZwireBundle(const QZwireBundle&) = delete;
    QZwireBundle& operator=(const QZwireBundle&) = delete;

    // The bundle's key line came: a message brings one bundle at most.
    bool begun() const { return !bundleFile_.path().empty() || placer_; }
    // Opens the bundle of message, of length bytes when its pair gives one:
    // to the client's placer, or into a new file. plain: the connection is
    // not enciphered, so that the workers carry its bytes.
    bool open(const QZmessageRef& message, std::optional<std::uint64_t> length, bool plain);
    // The bundle is arriving, into its file or to a placer.
    bool isOpen() const { return bundleStream_ || (placer_ && !placed_); }
    // Its last byte has not arrived yet.
    bool arriving() const
    {
        return bundleStream_ != nullptr || (placer_ && !placed_ && bundleBytes_ < bundleLength_.value_or(0));
    }
    std::optional<std::uint64_t> length() const { return bundleLength_; }
    std::uint64_t bytes() const { return bundleBytes_; }
    // The time its placer spent on bytes that brought less than they cost,
    // the peer's (QZbundlePlacer::chargedMilliseconds); 0 without a placer.
    std::int64_t chargedMilliseconds() const { return placer_ ? placer_->chargedMilliseconds() : 0; }
    // What it holds in memory beside the stream: its placer's, its digest's,
    // the bytes its workers carry and the spare arrival.
    std::size_t heldBytes() const;
    // The workers that carry a plain connection's bundle bytes; nullptr
    // when none do.
    const QZcipherPipeline* carrying() const { return placing_.get(); }
    // Bytes handed to those workers are still on their way.
    bool carryingBytes() const { return placing_ && !placing_->empty(); }

    // The bundle's next bytes, from the event loop. arrival is the arrival
    // being fed when the parser may keep its buffer (nullptr otherwise): the
    // workers then take it as it is when bytes are all of it, and arrival is
    // set to nullptr.
    bool write(std::string_view bytes, std::string*& arrival);
    // Takes the bundle's bytes that the workers carried, in order.
    bool takeCarried();
    // The buffer of an arrival the workers carried, for the next arrival to
    // be read into; empty when there is none.
    std::string takeSpareArrival() { return std::exchange(spareArrival_, std::string()); }
    // The buffer kept for arrivals goes.
    void dropSpareArrival() { std::string().swap(spareArrival_); }
    // The bundle's first end bytes are written, by the event loop or a worker.
    bool writtenUpTo(std::uint64_t end);
    // The count bytes of the bundle that lie in blocks cut before the
    // workers began writing it are written by the event loop.
    void readyEarlierBytes(std::uint64_t count);
    // A worker's write of count bytes, the first of its data, at offset in
    // the bundle: to the placer, or into the file.
    QZcipherPipeline::DataWork writeAt(std::uint64_t offset, std::size_t count);
    // Its last byte came: the digest, and the file or the placed items, go
    // to message.
    bool complete(QZmessage& message);
    // The message was handed over: the file is the message's from here on.
    void handOver() { bundleFile_ = FolderItem(); }
    // Closes and deletes what was received; what the workers still carry
    // is not waited for.
    void discard();
    // The bundle cannot be stored: why goes to the log.
    bool failed(const std::string& why);

    // The bundle's bytes from offset on lie first in a block's data, count
    // of them: work then digests their whole leaves as well, in each kind
    // the bundle is digested in, into lists that pieces holds under key
    // until the block is read.
    struct PieceLeaves {
        std::uint64_t key = 0;
        std::shared_ptr<std::vector<BundleDigest::Leaves>> leaves;
    };
    QZcipherPipeline::DataWork digestingLeaves(QZcipherPipeline::DataWork work, std::uint64_t offset, std::size_t count,
                                               std::deque<PieceLeaves>& pieces, std::uint64_t key) const;
    // Adds bytes, the bundle's next, to its digests with the leaves that
    // pieces holds under key, if any.
    void digest(std::string_view bytes, std::deque<PieceLeaves>& pieces, std::uint64_t key);

private:
    // On a plain connection whose blocks would be opened on workers, the
    // bundle's bytes go through them as well.
    void carryToWorkers(bool plain);

    QZwireParserClient& client_;
    std::string logSource_;
    logger* log_;
    QZcipherPipeline::Where opening_;
    // The bundle file from its key line until the message is handed over.
    FolderItem bundleFile_;
    // Shared with the workers that write into it. Closed here only once the
    // bundle's last byte was read, when they are done with it; otherwise by
    // the last holder, so that no worker writes to a descriptor closed and
    // reused.
    std::shared_ptr<BinaryStream> bundleStream_;
    std::uint64_t bundleBytes_ = 0;
    // The disk room the file's bytes still to come take, beside the other
    // receptions'; none for a bundle of no announced length.
    fileUtilities::receivingClaimRef bundleRoom_;
    // In place of the file: what places the bundle's items as they arrive,
    // from the key line on.
    QZbundlePlacerRef placer_;
    std::optional<std::uint64_t> bundleLength_;
    // The placer has every byte: the items went to the message.
    bool placed_ = false;
    // On a plain connection, the bundle's bytes on their way to the placer
    // or the file through the workers, in stream order, and the bundle's
    // bytes handed to them so far.
    QZcipherPipelineRef placing_;
    std::uint64_t placingEnd_ = 0;
    // Keeps the buffer of an arrival carried for the next arrival.
    void keepSpareArrival(std::string buffer);

    // The buffer of an arrival carried, kept for the next arrival: each
    // arrival read into a new buffer, or into a shorter one, is cleared
    // first byte by byte on the event loop. One: each buffer kept adds to a
    // receiving node's memory at its peak, and a second made the carry no
    // faster.
    std::string spareArrival_;
    // The write of the bundle's bytes that came in blocks cut before the
    // workers began writing: the event loop writes them.
    QZbundlePlacer::Write readiedWrite_;
    // The digests of the bundle's bytes read so far, one of each kind the
    // receiver asked for, and the leaves that the workers that carry it
    // digest, under their place in the bundle.
    std::vector<BundleDigest> bundleDigests_;
    std::deque<PieceLeaves> placingLeaves_;
};

} // namespace velloq
