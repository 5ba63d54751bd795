// Repairing the store before it is opened, and setting messages aside in
// "Rebuilt Items", where they stay for the user.
#include "messenger/storerebuild.h"

#include "foundation/keyfilenames.h"
#include "foundation/qzstuff.h"
#include "foundation/serializable.h"
#include "messages/qzenvelope.h"
#include "messages/qzmessage.h"
#include "messenger/qzrebuildwindow.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/threads.h"

#include <algorithm>
#include <filesystem>

namespace velloq {
namespace fs = std::filesystem;
namespace {

// The names of the folder's key files, sorted; one listing.
std::vector<std::string> fileNames(const FolderItem& folder)
{
    // A folder that cannot be listed gives an empty list, and an error midway ends the list with
    // the names read so far; neither throws.
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder.path(), ec), end; !ec && it != end; it.increment(ec))
        if (keyFileNames::isKeyFileName(it->path().filename().string()))
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the file holds one typed value, ended by CR LF, that is an object
// of class T, made by maker: a link or anything but a plain file does not.
template <class T> bool holdsObject(const FolderItem& item, const serializableFactory& maker)
{
    std::error_code ec;
    // symlink_status looks at the link itself, so a link is turned down even when it points to a
    // good file.
    if (!fs::is_regular_file(fs::symlink_status(item.path(), ec)))
        return false;
    std::string text;
    try {
        text = readWholeFile(item.path());
    } catch (const IOException&) {
        return false;
    }
    Variant value;
    // Text that parses is not enough: the value must also be of class T, so a message file in the
    // place of an envelope fails.
    return SerializableStuff::unserializeFromString(text, value, false, &maker) > 0 && value.objectAs<T>() != nullptr;
}

void deleteFile(logger* log, const FolderItem& item)
{
    // A file that cannot be deleted is logged and left, so that one bad file does not stop the
    // rebuild.
    try {
        item.remove();
    } catch (const IOException& e) {
        QZstuff::QZNlog(log, 3, "QZmessenger", std::string("cannot delete during the store rebuild: ") + e.what());
    }
}

void moveToRebuiltItems(logger* log, const FolderItem& item, const FolderItem& rebuiltItems)
{
    // Nothing already set aside is replaced: a taken name gets a number.
    FolderItem target = rebuiltItems.child(item.name());
    // With "x" taken the next names tried are "x 2" and "x 3", until one is free.
    for (int n = 2; target.exists(); ++n)
        target = rebuiltItems.child(item.name() + " " + std::to_string(n));
    std::error_code ec;
    // A failed move is reported through ec instead of thrown, and the file stays where it was.
    fs::rename(item.path(), target.path(), ec);
    if (ec)
        QZstuff::QZNlog(log, 3, "QZmessenger",
                        "cannot move " + item.path().string() + " into " + rebuiltItems.path().string() + ": "
                            + ec.message());
}

} // namespace

// Makes two passes, one over the envelopes and one over the messages, since either file of a pair
// can be missing or unreadable. Messages are moved aside and never deleted, while envelopes that
// are of no use are deleted. The window may be nullptr.
void storeRebuild::rebuildFolder(logger* log, const FolderItem& folder, const serializableFactory& makeEnvelope,
                                 const serializableFactory& makeMessage, QZrebuildWindow* rebuildWindow)
{
    if (rebuildWindow)
        rebuildWindow->show();
    const FolderItem rebuiltItems = folder.child(rebuiltItemsName);
    // The folder is made before the passes, as a rename needs its target folder to exist.
    rebuiltItems.createAsFolder();
    const FolderItem envelopeFolder = folder.child("envelopes");
    const FolderItem messageFolder = folder.child("messages");

    // From the last item to the first, as the listing stood at the start.
    const std::vector<std::string> envelopeNames = fileNames(envelopeFolder);
    for (auto name = envelopeNames.rbegin(); name != envelopeNames.rend(); ++name) {
        const FolderItem envelope = envelopeFolder.child(*name);
        const FolderItem message = messageFolder.child(*name);
        // An envelope alone holds no message to keep, so it is deleted without being read.
        if (!message.exists()) {
            deleteFile(log, envelope);
        } else if (!holdsObject<QZenvelope>(envelope, makeEnvelope)) {
            // Should the run end between these two steps, the message is left without an envelope,
            // and the pass over the messages in a later rebuild moves it aside.
            deleteFile(log, envelope);
            moveToRebuiltItems(log, message, rebuiltItems);
        }
        if (rebuildWindow)
            rebuildWindow->turnWheel();
        yieldToOtherThreads();
    }
    // Listed only now, so that messages the first pass moved aside are not met again.
    const std::vector<std::string> messageNames = fileNames(messageFolder);
    for (auto name = messageNames.rbegin(); name != messageNames.rend(); ++name) {
        const FolderItem message = messageFolder.child(*name);
        const FolderItem envelope = envelopeFolder.child(*name);
        if (!envelope.exists()) {
            moveToRebuiltItems(log, message, rebuiltItems);
        } else if (!holdsObject<QZmessage>(message, makeMessage)) {
            // Even a message that cannot be read is kept for the user; its envelope goes, or it
            // would stand alone in the store.
            deleteFile(log, envelope);
            moveToRebuiltItems(log, message, rebuiltItems);
        }
        if (rebuildWindow)
            rebuildWindow->turnWheel();
        yieldToOtherThreads();
    }
    if (rebuildWindow)
        rebuildWindow->close();
}

// Moves only the message file; the envelope is left to the caller. The log line comes first and is
// written even when there is no file to move.
void storeRebuild::setAside(logger* log, const FolderItem& dataFolder, const std::string& messageID,
                            const std::string& why)
{
    QZstuff::QZNlog(log, 3, "QZmessenger", why + "; the message is set aside in \"" + rebuiltItemsName + "\"");
    const FolderItem rebuiltItems = dataFolder.child(rebuiltItemsName);
    rebuiltItems.createAsFolder();
    // The file is named by the encoded key and not by the ID itself, so the name has to come from
    // keyFileNames.
    const FolderItem messageFile = dataFolder.child("messages").child(keyFileNames::fileNameForKey(messageID));
    if (messageFile.exists())
        moveToRebuiltItems(log, messageFile, rebuiltItems);
}

} // namespace velloq
