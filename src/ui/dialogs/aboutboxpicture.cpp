/*
 * Uses the bundle's picture when there is a bundle, else loads the file itself, and turns a
 * missing folder or unreadable image into nullptr.
 */
#include "ui/dialogs/aboutboxpicture.h"

#include "app/bundleresources.h"

namespace velloq {

std::shared_ptr<QImage> aboutBoxPicture(bundleResources* bundle)
{
    if (bundle)
        return bundle->aboutBox();
    const auto folder = bundleResources::applicationResourcesFolder();
    if (!folder)
        return nullptr;
    auto picture = std::make_shared<QImage>(QString::fromStdString(folder->child("aboutBox.png").absolutePath()));
    return picture->isNull() ? nullptr : picture;
}

} // namespace velloq
