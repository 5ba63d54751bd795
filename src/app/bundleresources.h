#pragma once
// The pictures and built-in sounds of the program's resources folder, each
// reached through an accessor named after it. A picture is loaded when first
// asked for and tried again on every call until it loads; a sound is tried
// once per run. Every caller gets the same object.
//
// The pictures are PNG files (Qt reads no PICT), under the names the program
// has always used with the extension ".png"; the sounds are uncompressed WAVE.
#include "app/soundplatform.h"
#include "platform/folderitem.h"

#include <QImage>

#include <memory>
#include <optional>
#include <string>

namespace velloq {

class bundleResources {
public:
    // folder: the resources folder, or none when the program has none.
    bundleResources(std::optional<FolderItem> folder, soundPlatform& platform);

    // Where the running program's resources are: share/velloq beside the
    // folder of the program (bin/), in an installation under any prefix as
    // in the build tree.
    static FolderItem applicationResourcesPath();
    // That folder, when it is there.
    static std::optional<FolderItem> applicationResourcesFolder();

    // The folder the pictures and sounds come from, if any.
    const std::optional<FolderItem>& folder() const { return folder_; }

    std::shared_ptr<QImage> destOn();
    std::shared_ptr<QImage> destOff();
    std::shared_ptr<QImage> destDash();
    std::shared_ptr<QImage> logoBig();
    std::shared_ptr<QImage> smallDefault();
    std::shared_ptr<QImage> smallMouseOver();
    std::shared_ptr<QImage> smallMouseDown();
    std::shared_ptr<QImage> aboutBox();

    std::shared_ptr<platformSound> VelloqBing();
    std::shared_ptr<platformSound> VelloqStrum();
    std::shared_ptr<platformSound> VelloqZoom();

private:
    struct pictureSlot {
        std::shared_ptr<QImage> pic;
    };
    struct soundSlot {
        std::shared_ptr<platformSound> permaSound;
        bool loaded = false;
    };

    std::shared_ptr<QImage> picture(pictureSlot& slot, const std::string& fileName, bool whiteTransparent);
    std::shared_ptr<platformSound> sound(soundSlot& slot, const std::string& fileName);

    std::optional<FolderItem> folder_;
    soundPlatform& platform_;
    pictureSlot destOn_, destOff_, destDash_, logoBig_, smallDefault_, smallMouseOver_, smallMouseDown_, aboutBox_;
    soundSlot bing_, strum_, zoom_;
};

} // namespace velloq
