#include "ui/mainwindow/mainwindowsending.h"

#include "foundation/exceptionreporter.h"
#include "platform/threads.h"

namespace velloq {

mainWindowSending::mainWindowSending(destsListBox& list, QZdestsListBoxHandler& handler, pulsingNames& pulses,
                                     sendingServices& services, NewSends& sends, QZtransferProgressRef transferProgress,
                                     logger* log)
    : list_(list)
    , handler_(handler)
    , pulses_(pulses)
    , services_(services)
    , sends_(sends)
    , transferProgress_(std::move(transferProgress))
    , log_(log)
{
}

bool mainWindowSending::onLine(std::int32_t row) const
{
    return row >= 0 && row < list_.rowCount() && list_.cellTag(row, QZdestsListBoxHandler::kColumnUser) == "1";
}

void mainWindowSending::dests_lb_DropObject(const std::vector<dragItem>& drag, std::int32_t row)
{
    betaStuff::reporting("WindowMain:doDropObjectEvent", [&] {
        if (onLine(row))
            doDropObjectEvent(drag, row);
        else
            services_.beep();
    });
}

bool mainWindowSending::dests_lb_CellClick(std::int32_t row)
{
    return betaStuff::reporting("WindowMain:cellClick", [&] {
        if (!onLine(row))
            return true;
        const std::string person = list_.cell(row, QZdestsListBoxHandler::kColumnUser);
        if (const std::optional<FolderItem> file = services_.chooseFile(person)) {
            // The list went on changing while the dialog was open: the
            // person's row may have moved, or gone with a deletion.
            const std::int32_t now = handler_.getDestRow(person);
            if (now < 0) {
                services_.beep();
                return false;
            }
            attachmentsAdd(*file);
            cmdSendMail("file", now);
        }
        return false;
    });
}

void mainWindowSending::doDropObjectEvent(const std::vector<dragItem>& drag, std::int32_t row)
{
    if (row < 0)
        return;
    // The application's own drags are not sent.
    if (!drag.empty() && drag.front().ownData)
        return;
    std::string aliases;
    bool added = false;
    for (const dragItem& item : drag) {
        if (item.file) {
            if (item.file->isSymbolicLink()) {
                aliases += "\r" + item.file->absolutePath();
            } else {
                attachmentsAdd(*item.file);
                added = true;
            }
        }
        yieldToOtherThreads();
    }
    if (!aliases.empty())
        services_.noteAlert("The following item(s) are symbolic links and will not be sent: ", aliases.substr(1));
    if (added)
        cmdSendMail("file", row);
}

void mainWindowSending::attachmentsAdd(const FolderItem& item)
{
    if (!attachments) {
        attachments = std::make_shared<QZattacher>(log_);
        attachments->transferProgress = transferProgress_;
    }
    attachments->add(item);
}

void mainWindowSending::cmdSendMail(const std::string& kind, std::int32_t row)
{
    // A person who went off-line while the file was chosen gets the mail in
    // the store, tried again when they come back: the window says "Waiting"
    // until its receipt or its return ends the pulse, as for every send.
    pulses_.controlPulseTimer(true, true, list_.cell(row, QZdestsListBoxHandler::kColumnUser));
    send(kind, "", attachments, row);
    attachmentsClear();
}

void mainWindowSending::send(const std::string& kind, const std::string& text,
                             const std::shared_ptr<QZattachmentsSource>& attacher, std::int32_t row)
{
    listRef destinations;
    handler_.getDestAsList(destinations, row);
    if (destinations && destinations->len() > 0)
        sends_.send({kind, text, destinations, transferProgress_, attacher});
}

void mainWindowSending::attachmentsClear()
{
    attachments.reset();
}

} // namespace velloq
