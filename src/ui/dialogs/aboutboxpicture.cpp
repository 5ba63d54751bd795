#include "ui/dialogs/aboutboxpicture.h"

#include "app/bundleresources.h"
#include "app/velloqapp.h"

namespace velloq {

std::shared_ptr<QImage> aboutBoxPicture()
{
    if (VelloqApp* app = VelloqApp::instance(); app && app->bundle)
        return app->bundle->aboutBox();
    const auto folder = bundleResources::applicationResourcesFolder();
    if (!folder)
        return nullptr;
    auto picture = std::make_shared<QImage>(QString::fromStdString(folder->child("aboutBox.png").absolutePath()));
    return picture->isNull() ? nullptr : picture;
}

} // namespace velloq
