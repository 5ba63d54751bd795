/*
 * Loads the program's pictures and built-in sounds from its resources folder when they are first
 * asked for, and hands out the same shared object afterwards. Each named getter ties a slot to a
 * file name, and picture or sound fills that slot. Since callers share one object, a change made
 * through the pointer shows everywhere it is used. Without a folder nothing is loaded, and the
 * slot is returned as it stands.
 */
#include "app/bundleresources.h"

#include <QCoreApplication>
#include <QImageReader>

#include <filesystem>

namespace velloq {
namespace {

// Pure white becomes transparent, as the logos and the menu button's faces
// are drawn on white.
void makeWhiteTransparent(QImage& image)
{
    // This format has an alpha channel and 32 bits per pixel, which the cast of each row to QRgb
    // relies on.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The mask leaves alpha out of the comparison. A pixel 0xFFFFFFFF becomes 0, fully
        // transparent, while the near-white 0xFFFEFFFF stays as it is.
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0x00FFFFFF) == 0x00FFFFFF)
                row[x] = 0;
    }
}

} // namespace

bundleResources::bundleResources(std::optional<FolderItem> folder, soundPlatform& platform)
    : folder_(std::move(folder))
    , platform_(platform)
{
}

FolderItem bundleResources::applicationResourcesPath()
{
    // The resources lie beside the program's folder: a program in /usr/bin looks in
    // /usr/share/velloq.
    const std::filesystem::path programFolder = QCoreApplication::applicationDirPath().toStdString();
    return FolderItem(programFolder.parent_path() / "share" / "velloq");
}

std::optional<FolderItem> bundleResources::applicationResourcesFolder()
{
    // Qt gives an empty path while no application object exists; the folder built from it would be
    // the relative share/velloq, looked up in the current directory.
    if (QCoreApplication::applicationDirPath().isEmpty())
        return std::nullopt;
    FolderItem folder = applicationResourcesPath();
    if (!folder.isFolder())
        return std::nullopt;
    return folder;
}

std::shared_ptr<QImage> bundleResources::picture(pictureSlot& slot, const std::string& fileName, bool whiteTransparent)
{
    // Only a successful read fills the slot, so a picture that could not be read is tried again at
    // the next call.
    if (!slot.pic && folder_) {
        // The content decides, whatever the name says.
        QImageReader reader(QString::fromStdString(folder_->child(fileName).absolutePath()));
        reader.setDecideFormatFromContent(true);
        QImage image = reader.read();
        if (!image.isNull()) {
            if (whiteTransparent)
                makeWhiteTransparent(image);
            slot.pic = std::make_shared<QImage>(std::move(image));
        }
    }
    return slot.pic;
}

std::shared_ptr<platformSound> bundleResources::sound(soundSlot& slot, const std::string& fileName)
{
    if (!slot.loaded) {
        // Set before the attempt, unlike for pictures: a sound is opened at most once, and
        // whatever that gave, even nullptr, is the answer from then on.
        slot.loaded = true;
        if (folder_)
            slot.permaSound = platform_.openSound(folder_->child(fileName));
    }
    return slot.permaSound;
}

std::shared_ptr<QImage> bundleResources::destOn()
{
    return picture(destOn_, "destOn.png", false);
}

std::shared_ptr<QImage> bundleResources::destOff()
{
    return picture(destOff_, "destOff.png", false);
}

std::shared_ptr<QImage> bundleResources::destDash()
{
    return picture(destDash_, "destDash.png", false);
}

std::shared_ptr<QImage> bundleResources::logoBig()
{
    return picture(logoBig_, "logoBigNew.png", true);
}

std::shared_ptr<QImage> bundleResources::smallDefault()
{
    return picture(smallDefault_, "smallDefault.png", true);
}

std::shared_ptr<QImage> bundleResources::smallMouseOver()
{
    return picture(smallMouseOver_, "smallMouseOver.png", true);
}

std::shared_ptr<QImage> bundleResources::smallMouseDown()
{
    return picture(smallMouseDown_, "smallMouseDown.png", true);
}

std::shared_ptr<QImage> bundleResources::aboutBox()
{
    // Keeps its white areas, unlike the logo and the button faces.
    return picture(aboutBox_, "aboutBox.png", false);
}

std::shared_ptr<platformSound> bundleResources::VelloqBing()
{
    return sound(bing_, "Velloq! Bing.wav");
}

std::shared_ptr<platformSound> bundleResources::VelloqStrum()
{
    return sound(strum_, "Velloq! Strum.wav");
}

std::shared_ptr<platformSound> bundleResources::VelloqZoom()
{
    return sound(zoom_, "Velloq! Zoom.wav");
}

} // namespace velloq
