#pragma once
// What the node asks of the items attached to an outgoing message (the
// attacher) when it builds the message: how many there are, their names, and
// the one bundle file that carries them all.
#include "bundle/qzattachments.h"
#include "platform/folderitem.h"
#include "platform/linkspeed.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velloq {

class QZattachmentsSource {
public:
    virtual ~QZattachmentsSource() = default;
    // The number of items (files and folders) collected.
    virtual std::int32_t getCount() = 0;
    // The names of the collected top-level items that still exist, joined by separator.
    virtual std::string getText(const std::string& separator) = 0;
    // The full paths of the top-level items, CR between them, for the log.
    virtual std::string buildString() = 0;
    // The link toward the message's destinations, which weighs whether
    // compressing pays; told before the bundle is written, and taken as
    // unknown when it is not.
    virtual void setLink(const LinkSpeed&) {}
    // Writes the bundle of every item and its catalog into folder: each
    // file's raw data for the encoding "none", MacBinary for "macbin",
    // compressed when compress is set and it pays. Nothing when no bundle
    // was made. Yields to other threads as it goes.
    virtual std::optional<QZattachments> bundleAttachments(const FolderItem& folder, bool compress,
                                                           const std::string& encoding) = 0;
    // As bundleAttachments, for a message that is sent while its bundle is
    // written: the bundle may be answered before its files are in it, with
    // its catalog complete and its full length on disk; it is then on record
    // as a growing file (platform/growingfile.h) until finishBundle ends it.
    virtual std::optional<QZattachments> beginBundle(const FolderItem& folder, bool compress,
                                                     const std::string& encoding)
    {
        return bundleAttachments(folder, compress, encoding);
    }
    // beginBundle left files to write.
    virtual bool bundlePending() const { return false; }
    // Writes the files that beginBundle left, yielding as it goes: true when
    // the bundle is whole, false when it was deleted instead (a file gone or
    // changed, a cancel), after its readers have been told.
    virtual bool finishBundle() { return true; }
};

} // namespace velloq
