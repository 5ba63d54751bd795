#include "ui/dialogs/arrivalalertopener.h"

#include "foundation/application.h"
#include "foundation/fileutilities.h"
#include "foundation/systemalerts.h"
#include "ui/dialogs/arrivalalertsafety.h"

#include <QDesktopServices>

#include <filesystem>
#include <system_error>

namespace velloq {

desktopItemOpener::desktopItemOpener(std::function<bool(const QUrl&)> openUrl)
    : openUrl_(std::move(openUrl))
{
    if (!openUrl_)
        openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void desktopItemOpener::launch(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path item = std::filesystem::canonical(path, error);
    const std::string why = error ? std::string("it cannot be found") : arrivalAlertSafety::whyItCouldRun(item);
    if (!why.empty()) {
        refuse("\"" + std::filesystem::path(path).filename().string() + "\" was not opened.",
               "It was not opened because " + why + ".");
        return;
    }
    openUrl_(QUrl::fromLocalFile(QString::fromStdString(item.string())));
}

void desktopItemOpener::openFolder(const std::string& path)
{
    if (Application* app = App())
        app->openFolder(path);
}

void desktopItemOpener::reveal(const std::vector<std::string>& paths)
{
    fileUtilities::fileUtilsShowOrReveal(paths);
}

void desktopItemOpener::refuse(const std::string& message, const std::string& explanation)
{
    SystemAlerts::SystemAlert(1, message, explanation);
}

} // namespace velloq
