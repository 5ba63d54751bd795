#pragma once
// Sending from the main window: files and folders dropped on an on-line name,
// or one file chosen after a click on it, go into an attacher that becomes
// exactly one message of kind "file" with an empty text to that one person.
// The name pulses while the send runs, and stops once the person is marked
// off-line; a file chosen for a person who went off-line meanwhile is sent
// without a pulse. The attacher is let go after each send, so items never
// carry over to the next one.
//
// A drop goes to the row under the drop position, which the caller finds: no
// pointer moves arrive while a drag is over the list, so the row the mouse
// last passed may be another person's. Aliases (symbolic links) are never
// sent; a note lists them. Items without a file (text, web links) are skipped.
#include "attachments/qzattacher.h"
#include "foundation/list.h"
#include "messenger/newsend.h"
#include "platform/folderitem.h"
#include "transport/qztransferprogress.h"
#include "ui/listboxes/peoplelistboxhandler.h"
#include "ui/listboxes/selectablelistbox.h"
#include "ui/mainwindow/pulsingnames.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloq {

class logger;

// One item of a drag.
struct dragItem {
    // The file or folder it carries; none for text or a web link.
    std::optional<FolderItem> file;
    // It carries raw data of the application's own type "ZTVQ".
    bool ownData = false;
};

// What the sending reaches of the application and the desktop: a seam, so
// that the sending runs without either.
class sendingServices {
public:
    virtual ~sendingServices() = default;
    virtual void beep() = 0;
    // A note alert with one OK button; returns when the user dismissed it.
    virtual void noteAlert(const std::string& message, const std::string& explanation) = 0;
    // The standard open-file dialog for one file of any type to send to
    // person, saying so, in the home folder; none when cancelled.
    virtual std::optional<FolderItem> chooseFile(const std::string& person) = 0;
};

class mainWindowSending {
public:
    // The list box, handler, pulses, services and sends outlive the sending,
    // and so does log, the node's log, where the items collected are logged.
    // Each send goes to sends, with transferProgress.
    mainWindowSending(destsListBox& list, QZdestsListBoxHandler& handler, pulsingNames& pulses,
                      sendingServices& services, NewSends& sends, QZtransferProgressRef transferProgress, logger* log);
    ~mainWindowSending() = default;
    mainWindowSending(const mainWindowSending&) = delete;
    mainWindowSending& operator=(const mainWindowSending&) = delete;

    // A drop on row: sends to an on-line row, beeps for any other.
    void dests_lb_DropObject(const std::vector<dragItem>& drag, std::int32_t row);
    // True (swallowed) for a row that is not on-line; false after offering the
    // open-file dialog for an on-line one. The file goes to the person the
    // dialog named, wherever their row is when it closes; a person deleted
    // meanwhile gets nothing, and the computer beeps.
    bool dests_lb_CellClick(std::int32_t row);

    void doDropObjectEvent(const std::vector<dragItem>& drag, std::int32_t row);
    void attachmentsAdd(const FolderItem& item);
    void cmdSendMail(const std::string& kind, std::int32_t row);
    void send(const std::string& kind, const std::string& text, const std::shared_ptr<QZattachmentsSource>& attacher,
              std::int32_t row);
    void attachmentsClear();

    // The items collected for the next send; nullptr between sends.
    std::shared_ptr<QZattacher> attachments;

private:
    bool onLine(std::int32_t row) const;

    destsListBox& list_;
    QZdestsListBoxHandler& handler_;
    pulsingNames& pulses_;
    sendingServices& services_;
    NewSends& sends_;
    QZtransferProgressRef transferProgress_;
    logger* log_;
};

} // namespace velloq
