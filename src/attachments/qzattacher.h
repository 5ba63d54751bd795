#pragma once
// The outgoing files and folders of one message. The main window fills an
// attacher as the user drops items, then hands it down the send road and
// makes a fresh one; the node asks it for its count and names and has it
// write the bundle and its catalog inside the sender thread.
//
// Dropped folders are walked at once, depth first, so the bundle later holds
// every item in a fixed order: each top-level item followed by the whole
// content of a folder, each subfolder followed by its own content. The count
// is the items as the user sees them: a package (a folder with the Finder
// bundle flag) counts as one, invisible files (names beginning with ".", or
// the Finder's invisible flag) not at all, an empty folder as one. Symbolic
// links and special files inside folders are left out.
#include "attachments/attacheditemsmenu.h"
#include "attachments/attacherprogressclient.h"
#include "attachments/catalogroom.h"
#include "bundle/attachmentscatalog.h"
#include "bundle/attachmentstream.h"
#include "bundle/deflatechoice.h"
#include "platform/folderitem.h"
#include "platform/growingfile.h"
#include "transport/qzattachmentssource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velloq {

class QZtransferProgress;
class logger;

class QZattacher : public QZattachmentsSource {
public:
    // log: the log of the node that sends the items.
    explicit QZattacher(logger* log, attacherProgressClient* client = nullptr);
    // As above, with the button whose menu buildMenu fills.
    QZattacher(logger* log, attacherProgressClient* client, std::shared_ptr<attachedItemsMenu> button);
    // A bundle begun and never finished is deleted, its readers told.
    ~QZattacher() override;

    void clear();
    std::string getText(const std::string& separator) override;
    std::int32_t getCount() override;
    // Writes every existing file into one new bundle file in folder, raw for
    // the encoding "none" and as MacBinary for "macbin" (raw when the plug-in
    // is missing), compressed when allowed and worth it; the catalog says
    // where each file lies. Nothing when no item counts, when an item has
    // gone or cannot be read (caution alert), or when the client cancels.
    std::optional<QZattachments> bundleAttachments(const FolderItem& folder, bool allowCompress,
                                                   const std::string& encoding) override;
    // As bundleAttachments; a raw bundle of files of 1 KiB or more on
    // average is answered at once, its catalog complete and its full length
    // on disk, and its files are written into it by finishBundle: when it is
    // not compressed, or when it is streamed compressed (large, and sooner
    // so): then its length is what the sample says it keeps, with a margin,
    // and it is padded to it. A stream that would pass that length is
    // written again whole beside it and put in its place, at its own
    // length, the bundle's record told that it was replaced.
    std::optional<QZattachments> beginBundle(const FolderItem& folder, bool allowCompress,
                                             const std::string& encoding) override;
    bool bundlePending() const override { return pending != nullptr; }
    void setLink(const LinkSpeed& toward) override { link = toward; }
    // The ways a compressed bundle may go (deflatechoice.h): any by default.
    void setRoads(DeflateRoads ways) { roads = ways; }
    bool finishBundle() override;
    // Adds the item, and a folder's content. A drop whose catalog a receiver
    // would refuse (too many entries, too long a line, or folders nested too
    // deep) is refused with a caution alert that says why; the items added
    // before it stay.
    void add(const FolderItem& item);
    // With an item attached: a separator, then each top-level item in the
    // order of adding, by its absolute path with fullPaths, else by its
    // name, enabled while it exists, appended to myButton's menu.
    void buildMenu(bool fullPaths);
    // The absolute paths of the items, top-level or inside a folder, that
    // no longer exist, separated by CR; empty when all exist.
    std::string getMissingAttachmentPaths() const;
    std::string buildString() override;
    // What the list of items holds in memory, the room's tally aside.
    std::size_t heldBytes() const;

    std::vector<FolderItem> attachments;
    std::shared_ptr<QZtransferProgress> transferProgress;
    std::string progressID;
    std::shared_ptr<attachedItemsMenu> myButton;
    std::int32_t trueCount = 0;

protected:
    // The catalog of the items, and in lengths the length of each plain
    // file among them as the catalog has it (-1 for any other item).
    attachmentsCatalogRef makeAttachmentsCatalog(std::vector<std::int64_t>& lengths);
    bool shouldCompress(const std::vector<std::int64_t>& lengths);
    // Whether a bundle to compress, of files of these lengths, is streamed;
    // if so, sets the length it announces in compressionPace's budget.
    bool streamsCompressed(const std::vector<std::int64_t>& lengths);
    // Appends one file of the declared length to the stream: answers the
    // stream bytes it took, and the encoding used in encoding.
    std::int64_t encodeFile(const FolderItem& file, std::int64_t declared, attachmentStream& stream,
                            std::string& encoding, GrowingFile* growing = nullptr);

    std::set<std::string> attachedPaths;
    std::vector<std::int32_t> attachmentFolderIDs;
    // What the catalog of the items takes, counted as they are added.
    catalogRoom room;
    attacherProgressClient* progress = nullptr;
    LinkSpeed link = LinkSpeed::unknown();
    DeflateRoads roads = DeflateRoads::any;
    // What shouldCompress found of the bytes and the link, when it
    // compresses: the seed of each stretch's level.
    DeflatePace compressionPace;

private:
    // A bundle laid out by beginBundle whose files are still to be written:
    // the length of each item's file at its index, -1 where it has none.
    struct PendingBundle {
        FolderItem bundle;
        attachmentsCatalogRef catalog;
        std::unique_ptr<attachmentStream> stream;
        std::vector<std::int64_t> lengths;
        // The files among them.
        std::int64_t files = 0;
        GrowingFileRef growing;
    };
    std::unique_ptr<PendingBundle> pending;
    logger* log_;

    // beginBundle, or the start of bundleAttachments when not sentAsWritten.
    std::optional<QZattachments> startBundle(const FolderItem& folder, bool allowCompress, const std::string& encoding,
                                             bool sentAsWritten);
    std::optional<QZattachments> layOutBundle(const FolderItem& bundle, const attachmentsCatalogRef& catalog,
                                              std::vector<std::int64_t> lengths, bool compress);
    // Writes the files, each of its length in lengths (-1: no file), in
    // order into the open bundle: raw as the catalog laid them out when
    // laidOut, else encoded as they come, the catalog then told where each
    // lies; growing, when given, told of every byte in the file. Nothing,
    // with the bundle deleted, when that fails; a streamed one that would
    // pass its length raises deflateBudgetExceeded with the bundle kept.
    std::optional<QZattachments>
    writeAttachmentsToBundle(const FolderItem& bundle, const attachmentsCatalogRef& catalog,
                             std::unique_ptr<attachmentStream> stream, const std::string& encoding,
                             const std::vector<std::int64_t>& lengths, GrowingFile* growing, bool laidOut);
    // The streamed bundle laidOut passed its length (why): writes it again
    // whole beside it and puts it in its place. False, with the bundle
    // deleted and its readers told, when that fails.
    bool writeAgainWhole(const PendingBundle& laidOut, const std::string& why);
    void addItem(const FolderItem& item, std::int32_t folderID);
    void addItem(const FolderItem& item, std::int32_t folderID, const catalogItem& described);
    // Adds the content of folder, which lies levels deep in the drop.
    std::int32_t addFolderCarbon(const FolderItem& folder, std::int32_t folderIndex, std::size_t levels);
    std::int64_t encodeMacBinary(const FolderItem& file, attachmentStream& stream);
};

} // namespace velloq
