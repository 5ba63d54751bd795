#pragma once
// The about-box picture ("aboutBox.png" of the resources folder) that the
// about box and the welcome window show behind their texts.
#include "ui/dialogs/backdropcanvas.h"

#include <QImage>

#include <memory>

namespace velloq {

class bundleResources;

// The picture of the application's resources when bundle is given; without
// one (the welcome window opens early in the start-up, before them) read
// from the resources folder. nullptr when the file is missing.
std::shared_ptr<QImage> aboutBoxPicture(bundleResources* bundle);

} // namespace velloq
