#pragma once
// The main window's sending on the desktop: the application's send entry
// point, the system beep, the standard note alert and open-file dialog.
#include "ui/mainwindow/mainwindowsending.h"

#include <QString>

#include <functional>
#include <utility>

namespace velloq {

class qtSendingServices : public sendingServices {
public:
    // The application's send entry point, which send hands each send to.
    using sender = std::function<void(const std::string& kind, const std::string& text, const listRef& destinations,
                                      const QZtransferProgressRef& progress,
                                      const std::shared_ptr<QZattachmentsSource>& attacher)>;

    explicit qtSendingServices(sender sendThrough)
        : sendTo(std::move(sendThrough))
    {
    }

    void send(const std::string& kind, const std::string& text, const listRef& destinations,
              const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher) override;
    void beep() override;
    void noteAlert(const std::string& message, const std::string& explanation) override;
    std::optional<FolderItem> chooseFile(const std::string& person) override;

    // The open-file dialog's title for a file to person.
    static QString chooseFileTitle(const std::string& person);

private:
    sender sendTo;
};

} // namespace velloq
