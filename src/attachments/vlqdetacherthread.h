#pragma once
// One received message with attachments, unpacked in the background: the
// bundle is unpacked beside itself (its name followed by "f"), each unpacked
// top-level item is moved into the auto-save folder of the message's kind
// under a free name (report.txt, then report1.txt, report2.txt, ...), the
// unpack folder and the bundle are deleted, and only then is the message
// announced with the list of placed items. Items placed while they arrived
// (QZmessage::placed) are moved the same way from their hidden folder.
// An item that cannot be moved there (no room on the auto-save folder's
// disk) is kept in the data folder and offered to the person (keptitems.h):
// what arrived is never deleted for want of room.
//
// Placing never replaces: the move into the auto-save folder is one rename
// that fails on an existing name (or link), and the next name is tried.
#include "attachments/keptitems.h"
#include "foundation/list.h"
#include "messages/qzmessage.h"
#include "platform/threads.h"

#include <memory>
#include <string>

namespace velloq {

class logger;

// What the detacher needs of the application.
class VLQdetacherClient {
public:
    virtual ~VLQdetacherClient() = default;
    // The absolute path of the auto-save folder for a kind of message
    // ("file", "message", "FileMessage"); empty for a kind without one.
    virtual std::string getAutoSavePath(const std::string& kind) = 0;
    // Announces the arrival: the placed items (folder items) and a text of
    // their paths, each after a CR.
    virtual void notifyMessageArrival(const QZmessageRef& message, const listRef& items, const std::string& paths) = 0;
    // The auto-save folder at path was gone and has been made again.
    virtual void autoSaveLocationMoved(const std::string& path) = 0;
    // An item of the message could not be placed and is kept in the data
    // folder: the person is told and may save it elsewhere. Here: a caution
    // alert that says so.
    virtual void itemKept(const QZmessageRef& message, const attachmentsStuff::keptItem& item);
    // The folder the items that cannot be placed are kept in
    // (attachmentsStuff::keptItemsFolder of the data folder); the empty item:
    // the one of the data folder that holds the stored bundle.
    virtual FolderItem keptItemsLocation() { return {}; }
};

class VLQdetacherThread {
public:
    // Fills the fields from the message and starts the thread; returns at
    // once. The client must outlive the thread, and log, the receiving
    // node's log, too.
    static std::shared_ptr<VLQdetacherThread> start(const QZmessageRef& message, VLQdetacherClient& client,
                                                    logger* log);

    bool finished() const
    {
        const CooperativeThreadRef thread = thread_.lock();
        return !thread || thread->finished();
    }

    FolderItemRef theBundle;
    attachmentsCatalogRef theCatalog;
    std::string theAutoSaveLocation;
    listRef theFileList;
    QZmessageRef theMessage;

private:
    VLQdetacherThread(const QZmessageRef& message, VLQdetacherClient& client, logger* log);
    void Event_Run();
    // Moves one unpacked item into the auto-save folder under its name or
    // the first free candidate; the destination, or none with why it failed
    // in failure.
    std::optional<FolderItem> place(const FolderItem& unpacked, const FolderItem& autoSave, const std::string& name,
                                    std::string& failure);
    // Keeps in the data folder the item that could not be placed, in the
    // folder of the message's arrival at arrived, and tells the client;
    // false when it stays where it is.
    bool keep(const FolderItem& unpacked, double arrived, const std::string& failure);

    // The folder of the data folder that keeps this arrival's items, once
    // one was kept: its other items go there, and no other arrival's.
    std::optional<FolderItem> keptArrivalFolder;
    VLQdetacherClient& client_;
    logger* log_;
    // The scheduler owns the running thread, and the thread its detacher.
    std::weak_ptr<CooperativeThread> thread_;
};

} // namespace velloq
