// Writing the bundle: the catalog, the decision to compress, and every file
// raw or as MacBinary, one after the other in the attacher's order.
#include "attachments/catalogbuild.h"
#include "attachments/compressionsample.h"
#include "attachments/itemopener.h"
#include "attachments/macbinarystream.h"
#include "attachments/qzattacher.h"
#include "attachments/streamcopy.h"
#include "bundle/attachmentsstuff.h"
#include "bundle/catalogkeys.h"
#include "bundle/gzipchunks.h"
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "foundation/systemalerts.h"
#include "platform/clock.h"
#include "platform/streams.h"
#include "platform/threads.h"
#include "transport/qztransferprogress.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace velloq {
namespace {

constexpr std::int32_t macBinaryChunk = 2048;
// The files laid out or looked at between two yields to the other threads.
constexpr std::size_t layOutBatch = 256;
// A bundle is sent as it is written when its files hold this much on
// average. A receiver wants a bundle's bytes at 16 KiB a second or more;
// a file costs its writer microseconds from the cache and a few
// milliseconds from a cold disk (a seek for its inode, one for its data),
// and at 1 KiB a file the bundle keeps that pace up to 60 ms a file. Files
// smaller still (a folder of empty ones) are written whole first.
constexpr std::int64_t leastStreamedBytesPerFile = 1 << 10;
// A compressed bundle is streamed (its length announced from the sample,
// deflated while it is sent) from this many expanded bytes: below, deflating
// it whole first costs the workers a few milliseconds, and the sample says
// less of a small bundle's stretches.
constexpr std::int64_t leastStreamedCompressedBytes = 8 << 20;

// Files of at most this many bytes are read into memory and written to the
// bundle together, up to batchBytes at a time: a system call per file, not
// a copy per file, which costs more than the bytes of a small one.
constexpr std::int64_t smallFileBytes = 64 << 10;
constexpr std::size_t batchBytes = 1 << 20;
// And at most this many files between two writes, so that readers of a
// bundle being sent take its bytes as they come.
constexpr std::size_t batchFiles = 128;

// Files that compression would not shrink, by creator or by extension.
bool alreadyCompressed(const FolderItem& item)
{
    const std::string creator = item.macCreator();
    if (creator == "SIT!" || creator == "VIS3")
        return true;
    const std::string name = item.name();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        return false;
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* known : {"sit", "zip", "z", "gz", "cpt", "taz", "tgz", "sea"})
        if (extension == known)
            return true;
    return false;
}

void removeBundle(const FolderItem& bundle, logger* log)
{
    try {
        bundle.remove();
    } catch (const IOException& e) {
        QZstuff::QZNlog(log, 3, "QZattacher", e.what());
    }
}

// Where the item numbered index lies in the bundle and how it is encoded:
// keys that the catalog of a drop, made anew, has not held before.
void addPlaceInBundle(attachmentsCatalog& catalog, std::size_t index, const std::string& encoding, std::int64_t offset,
                      std::int64_t length)
{
    const std::string i = std::to_string(index);
    catalog.catalog->addNew(catalogKey::encoding + i, encoding);
    catalog.catalog->addNew(catalogKey::offset + i, std::to_string(offset));
    catalog.catalog->addNew(catalogKey::bundleLength + i, std::to_string(length));
}

std::string replaceName(std::string caption, const std::string& name)
{
    for (std::size_t at; (at = caption.find("$1")) != std::string::npos;)
        caption.replace(at, 2, name);
    return caption;
}

} // namespace

std::optional<QZattachments> QZattacher::bundleAttachments(const FolderItem& folder, bool allowCompress,
                                                           const std::string& encoding)
{
    // Nobody reads it before it is whole: a compressed one is never padded.
    std::optional<QZattachments> result = startBundle(folder, allowCompress, encoding, false);
    if (result && !finishBundle())
        return std::nullopt;
    return result;
}

std::optional<QZattachments> QZattacher::beginBundle(const FolderItem& folder, bool allowCompress,
                                                     const std::string& encoding)
{
    return startBundle(folder, allowCompress, encoding, true);
}

std::optional<QZattachments> QZattacher::startBundle(const FolderItem& folder, bool allowCompress,
                                                     const std::string& encoding, bool sentAsWritten)
{
    try {
        if (getCount() < 1)
            return std::nullopt;
        if (progress)
            progress->attacherProgressCaption("Attaching Files");
        std::vector<std::int64_t> lengths;
        const attachmentsCatalogRef catalog = makeAttachmentsCatalog(lengths);
        if (!catalog || catalog->missingFile) {
            SystemAlerts::SystemAlert(2, attachmentsStuff::missingFileText);
            if (progress)
                progress->attacherProgressFinished();
            return std::nullopt;
        }
        const bool compress = allowCompress && shouldCompress(lengths);
        if (compress)
            catalog->catalog->setValue(catalogKey::compressed, std::string("1"));
        const FolderItem bundle = attachmentsStuff::QZNmakeAttachmentsFile(folder);
        // Raw, each file's place in the bundle is known before its first
        // byte, in uncompressed positions; a MacBinary one only once it is
        // written. A compressed bundle's length is announced before its
        // first byte only when it is streamed.
        if (encoding == "none" && (!compress || (sentAsWritten && streamsCompressed(lengths)))) {
            std::optional<QZattachments> laidOut = layOutBundle(bundle, catalog, std::move(lengths), compress);
            // Tiny files make the bundle grow at a pace set by their count,
            // which may be slower than a receiver waits for a bundle's
            // bytes: such a bundle is written whole first.
            if (laidOut && !compress && pending->growing->length() < pending->files * leastStreamedBytesPerFile)
                return finishBundle() ? laidOut : std::nullopt;
            return laidOut;
        }
        std::optional<QZattachments> result = writeAttachmentsToBundle(
            bundle, catalog, std::make_unique<attachmentStream>(bundle, compress, true, compressionPace), encoding,
            lengths, nullptr, false);
        if (progress)
            progress->attacherProgressFinished();
        return result;
    } catch (const IOException& e) {
        QZstuff::QZNlog(log_, 3, "QZattacher", std::string("no bundle: ") + e.what());
        SystemAlerts::SystemAlert(2, attachmentsStuff::missingFileText);
        if (progress)
            progress->attacherProgressFinished();
        return std::nullopt;
    }
}

QZattacher::~QZattacher()
{
    if (!pending)
        return;
    pending->stream.reset();
    removeBundle(pending->bundle, log_);
    pending->growing->fail();
}

bool QZattacher::finishBundle()
{
    if (!pending)
        return true;
    const std::unique_ptr<PendingBundle> laidOut = std::move(pending);
    bool whole = false;
    try {
        whole = writeAttachmentsToBundle(laidOut->bundle, laidOut->catalog, std::move(laidOut->stream), "none",
                                         laidOut->lengths, laidOut->growing.get(), true)
                    .has_value();
    } catch (const deflateBudgetExceeded& e) {
        whole = writeAgainWhole(*laidOut, e.what());
    }
    if (progress)
        progress->attacherProgressFinished();
    return whole;
}

bool QZattacher::writeAgainWhole(const PendingBundle& laidOut, const std::string& why)
{
    const std::string path = laidOut.bundle.pathText();
    // How the bundle is made is no news to the person: the debugging level.
    QZstuff::QZNlog(log_, 6, "QZattacher", "the compressed bundle " + path + " is written again whole: " + why);
    try {
        const FolderItem whole = attachmentsStuff::QZNmakeAttachmentsFile(laidOut.bundle.parent());
        DeflatePace pace = compressionPace;
        pace.budget = {};
        if (writeAttachmentsToBundle(whole, laidOut.catalog,
                                     std::make_unique<attachmentStream>(whole, true, true, pace), "none",
                                     laidOut.lengths, nullptr, true)) {
            // Whoever opens the path from here on finds the whole bundle;
            // whoever read the announced one learns it was replaced.
            if (::rename(whole.pathText().c_str(), path.c_str()) == 0) {
                laidOut.growing->replaced();
                return true;
            }
            const int error = errno;
            removeBundle(whole, log_);
            throw IOException("cannot put " + whole.pathText() + " at " + path + ": " + std::strerror(error));
        }
    } catch (const IOException& e) {
        QZstuff::QZNlog(log_, 3, "QZattacher", std::string("no bundle: ") + e.what());
        SystemAlerts::SystemAlert(2, attachmentsStuff::missingFileText);
    }
    removeBundle(laidOut.bundle, log_);
    laidOut.growing->fail();
    return false;
}

bool QZattacher::streamsCompressed(const std::vector<std::int64_t>& lengths)
{
    std::int64_t expanded = 0;
    std::int64_t files = 0;
    for (const std::int64_t length : lengths) {
        if (length < 0)
            continue;
        expanded += length;
        ++files;
    }
    if (expanded < leastStreamedCompressedBytes || expanded < files * leastStreamedBytesPerFile)
        return false;
    const DeflatePlan plan = soonestPlan(compressionPace);
    if (!plan.streamed)
        return false;
    const double kept = keptShare(compressionPace.shares, plan.level) * (1 + streamMargin);
    const auto bytes = static_cast<std::uint64_t>(expanded);
    compressionPace.budget = {static_cast<std::uint64_t>(std::ceil(kept * static_cast<double>(bytes)))
                                  + gzipChunks::framingBytes(bytes),
                              bytes, plan.level};
    return true;
}

std::optional<QZattachments> QZattacher::layOutBundle(const FolderItem& bundle, const attachmentsCatalogRef& catalog,
                                                      std::vector<std::int64_t> lengths, bool compress)
{
    auto laidOut = std::make_unique<PendingBundle>();
    laidOut->stream = std::make_unique<attachmentStream>(bundle, compress, true, compressionPace);
    try {
        // The length announced is the length sent: a file that shrinks from
        // here on is a short read, never a shorter item.
        laidOut->lengths = std::move(lengths);
        std::int64_t offset = 0;
        for (std::size_t index = 0; index < attachments.size(); ++index) {
            const std::int64_t length = laidOut->lengths[index];
            if (length < 0)
                continue;
            addPlaceInBundle(*catalog, index, "none", offset, length);
            ++laidOut->files;
            offset += length;
            // A file laid out costs little: the other threads go now and then.
            if (index % layOutBatch == 0)
                yieldToOtherThreads();
        }
        // The whole length is on disk at once, so that the message announces
        // it; what is not yet written reads as zeros, and nobody reads it.
        // A streamed compressed bundle's is its budget's.
        const auto length = compress ? static_cast<std::int64_t>(compressionPace.budget.length) : offset;
        if (::truncate(bundle.path().c_str(), length) != 0)
            throw IOException("cannot extend the bundle " + bundle.path().string() + " to " + std::to_string(length)
                              + " bytes: " + std::strerror(errno));
        laidOut->growing = GrowingFile::begin(bundle.path(), length);
        attachmentsStuff::tellGrowth(laidOut->growing.get(), *laidOut->stream);
        if (compress)
            QZstuff::QZNlog(log_, 6, "QZattacher",
                            "the compressed bundle " + bundle.pathText() + " of " + std::to_string(offset)
                                + " bytes goes as it is deflated, announced at " + std::to_string(length) + " bytes");
    } catch (const RuntimeException&) {
        laidOut->stream.reset();
        removeBundle(bundle, log_);
        throw;
    }
    laidOut->bundle = bundle;
    laidOut->catalog = catalog;
    pending = std::move(laidOut);
    return QZattachments{std::make_shared<FolderItem>(bundle), catalog};
}

attachmentsCatalogRef QZattacher::makeAttachmentsCatalog(std::vector<std::int64_t>& lengths)
{
    auto catalog = std::make_shared<attachmentsCatalog>();
    buildFromDictionary(*catalog, attachments, attachmentFolderIDs, &lengths);
    return catalog;
}

bool QZattacher::shouldCompress(const std::vector<std::int64_t>& lengths)
{
    // Toward this same machine nothing pays for the time deflating takes:
    // not even the names are looked at.
    if (link == LinkSpeed::sameMachine())
        return false;
    std::int64_t compressible = 0;
    std::int64_t compressed = 0;
    std::vector<attachmentsStuff::SampledFile> sample;
    for (std::size_t index = 0; index < attachments.size(); ++index) {
        const FolderItem& item = attachments[index];
        const std::int64_t length = lengths[index];
        if (length < 0)
            continue;
        if (alreadyCompressed(item)) {
            compressed += length;
        } else {
            compressible += length;
            sample.push_back({item.pathText(), length});
        }
        if (index % layOutBatch == 0)
            yieldToOtherThreads();
    }
    // The names tell archives apart; whether the rest shrinks, only its
    // bytes tell, and whether that pays, and how hard to deflate, the link.
    if (compressible <= 250000 || static_cast<double>(compressed) / 2.0 >= static_cast<double>(compressible))
        return false;
    const DeflatedShares shares = attachmentsStuff::deflatedShares(sample);
    compressionPace = attachmentsStuff::compressionPace(shares, link, gzipChunks::workers());
    compressionPace.roads = roads;
    return attachmentsStuff::compressionLevel(shares, link, gzipChunks::workers()) > 0;
}

std::optional<QZattachments>
QZattacher::writeAttachmentsToBundle(const FolderItem& bundle, const attachmentsCatalogRef& catalog,
                                     std::unique_ptr<attachmentStream> stream, const std::string& encoding,
                                     const std::vector<std::int64_t>& lengths, GrowingFile* growing, bool laidOut)
{
    std::string savedCaption;
    const auto endProgress = [&] {
        if (transferProgress) {
            transferProgress->removeItem(progressID);
            transferProgress->setCaption(savedCaption);
        }
    };
    const auto dropBundle = [&] {
        // Only a bundle this attacher created is ours to delete.
        stream.reset();
        removeBundle(bundle, log_);
        // Its readers learn that it will not be whole once it is gone.
        if (growing)
            growing->fail();
        endProgress();
    };
    try {
        const std::string caption = stream->compressed() ? "Compressing: $1" : "Attaching: $1";
        if (transferProgress) {
            progressID = std::to_string(Clock::current().ticks());
            std::int64_t total = 0;
            for (const std::int64_t length : lengths)
                total += std::max<std::int64_t>(length, 0);
            transferProgress->addItem(progressID, total, 0);
            savedCaption = transferProgress->getCaption();
        }
        ItemOpener opener(attachments, attachmentFolderIDs);
        // Small raw files wait here, read, for one write of them all.
        std::string batch;
        std::size_t batched = 0;
        const auto writeBatch = [&] {
            if (batched == 0)
                return;
            const auto bytes = static_cast<std::int64_t>(batch.size());
            stream->write(batch);
            batch.clear();
            batched = 0;
            if (transferProgress)
                transferProgress->increaseSent(progressID, bytes);
            attachmentsStuff::tellGrowth(growing, *stream);
            yieldToOtherThreads();
        };
        std::int64_t offset = 0;
        for (std::size_t index = 0; index < attachments.size(); ++index) {
            const FolderItem& item = attachments[index];
            // The length announced is the length sent: a file that shrinks
            // from here on is a short read, never a shorter item.
            const std::int64_t declared = lengths[index];
            if (declared < 0)
                continue;
            const std::string itemCaption = replaceName(caption, item.name());
            if (progress) {
                progress->attacherProgressItemCaption(itemCaption);
                progress->attacherProgressItemSize(declared);
            }
            if (transferProgress)
                transferProgress->setCaption(itemCaption);
            std::string enc = encoding;
            std::int64_t length = declared;
            if (enc == "none" && declared <= smallFileBytes && !stream->compressed()) {
                const OpenFile file = opener.open(index);
                attachmentsStuff::appendFileData(file.descriptor(), item.pathText(), declared, batch);
                if (++batched >= batchFiles || batch.size() >= batchBytes)
                    writeBatch();
            } else {
                writeBatch();
                length = encodeFile(item, declared, *stream, enc, growing);
                yieldToOtherThreads();
            }
            if (!laidOut)
                addPlaceInBundle(*catalog, index, enc, offset, length);
            offset += length;
        }
        writeBatch();
        endProgress();
        stream->close();
        attachmentsStuff::tellGrowth(growing, *stream);
        return QZattachments{std::make_shared<FolderItem>(bundle), catalog};
    } catch (const ThreadEndException&) {
        // The program ends: the record of the send takes it up at the next
        // start, which a failure here would delete.
        dropBundle();
        throw;
    } catch (const userCancelException&) {
        dropBundle();
        return std::nullopt;
    } catch (const deflateBudgetExceeded&) {
        // The bundle stays at its path, its readers reading on, until it is
        // written again whole beside it.
        stream.reset();
        endProgress();
        throw;
    } catch (const IOException& e) {
        // A file that cannot be read whole goes no more than a missing one.
        QZstuff::QZNlog(log_, 3, "QZattacher", std::string("no bundle: ") + e.what());
        dropBundle();
        SystemAlerts::SystemAlert(2, attachmentsStuff::missingFileText);
        return std::nullopt;
    } catch (const RuntimeException&) {
        dropBundle();
        throw;
    }
}

std::int64_t QZattacher::encodeFile(const FolderItem& file, std::int64_t declared, attachmentStream& stream,
                                    std::string& encoding, GrowingFile* growing)
{
    const std::int64_t start = stream.getPosition();
    if (encoding == "macbin" && MacBinaryStream::available()) {
        encodeMacBinary(file, stream);
    } else {
        if (encoding == "macbin")
            QZstuff::QZNlog(log_, 3, "QZattacher", "no MacBinary plug-in: " + file.name() + " goes raw");
        auto source = BinaryStream::open(file.path(), BinaryStream::Mode::Read);
        attachmentsStuff::copyStreamData(*source, stream, declared, progressID, transferProgress.get(), growing);
        encoding = "none";
    }
    return stream.getPosition() - start;
}

std::int64_t QZattacher::encodeMacBinary(const FolderItem& file, attachmentStream& stream)
{
    // The format's 32-bit lengths cannot carry a fork of 2 GiB or more.
    if (file.length() > static_cast<std::uint64_t>(INT32_MAX))
        throw IOException(file.path().string() + " is too large for MacBinary (" + std::to_string(file.length())
                          + " bytes)");
    auto encoder = MacBinaryStream::encoder(file);
    if (encoder->LastError() != 0)
        throw IOException("cannot encode " + file.path().string() + " (err=" + std::to_string(encoder->LastError())
                          + ")");
    std::int64_t moved = 0;
    while (!encoder->endOfStream()) {
        const std::string piece = encoder->Encode(macBinaryChunk);
        if (encoder->LastError() != 0)
            throw shortReadException(file.path().string()
                                     + " could not be read whole (err=" + std::to_string(encoder->LastError()) + ")");
        stream.write(piece);
        moved += static_cast<std::int64_t>(piece.size());
        if (transferProgress)
            transferProgress->increaseSent(progressID, static_cast<std::int64_t>(piece.size()));
        yieldToOtherThreads();
    }
    encoder->Close();
    return moved;
}

} // namespace velloq
