#pragma once
// The main window's sending on the desktop: the system beep, the standard
// note alert and open-file dialog.
#include "ui/mainwindow/mainwindowsending.h"

#include <QString>

namespace velloq {

class qtSendingServices : public sendingServices {
public:
    void beep() override;
    void noteAlert(const std::string& message, const std::string& explanation) override;
    std::optional<FolderItem> chooseFile(const std::string& person) override;

    // The open-file dialog's title for a file to person.
    static QString chooseFileTitle(const std::string& person);
};

} // namespace velloq
