/*
 * Opens items and folders through the desktop, or tells the user why an item was not opened.
 * launch resolves the path, asks arrivalAlertSafety for an objection, and either refuses or hands
 * a file URL to the opener callback.
 */
#include "ui/dialogs/arrivalalertopener.h"

#include "app/desktopopener.h"
#include "foundation/application.h"
#include "foundation/fileutilities.h"
#include "foundation/systemalerts.h"
#include "ui/dialogs/arrivalalertsafety.h"
#include "ui/dialogs/noprogramnotice.h"

#include <filesystem>
#include <system_error>

namespace velloq {

desktopItemOpener::desktopItemOpener(urlOpener openUrl, itemRevealer revealItems)
    : openUrl_(std::move(openUrl))
    , revealItems_(std::move(revealItems))
{
    // An empty callback gets the desktop's default, so launch and reveal can call theirs
    // unchecked.
    if (!openUrl_)
        openUrl_ = openWithDesktop;
    if (!revealItems_)
        revealItems_ = fileUtilities::fileUtilsShowOrReveal;
}

void desktopItemOpener::launch(const std::string& path)
{
    std::error_code error;
    // Resolves symbolic links and fails for a missing item. The check and the opening then both
    // use the link's target, whatever name the link has.
    const std::filesystem::path item = std::filesystem::canonical(path, error);
    const std::string why = error ? std::string("it cannot be found") : arrivalAlertSafety::whyItCouldRun(item);
    if (!why.empty()) {
        // Names the item as the caller gave it, not the link's target.
        refuse("\"" + std::filesystem::path(path).filename().string() + "\" was not opened.",
               "It was not opened because " + why + ".");
        return;
    }
    // The answer comes later, from the event loop: this opener may be gone.
    openUrl_(QUrl::fromLocalFile(QString::fromStdString(item.string())),
             [notice = noProgramNotice(item.string()), reveal = revealItems_] {
                 notice.run([](const StandardAlert& alert) { return SystemAlerts::SystemAlert(alert); }, reveal);
             });
}

void desktopItemOpener::openFolder(const std::string& path)
{
    // Without an application object the request is dropped without a message.
    if (Application* app = App())
        app->openFolder(path);
}

void desktopItemOpener::reveal(const std::vector<std::string>& paths)
{
    revealItems_(paths);
}

void desktopItemOpener::refuse(const std::string& message, const std::string& explanation)
{
    SystemAlerts::SystemAlert(1, message, explanation);
}

} // namespace velloq
