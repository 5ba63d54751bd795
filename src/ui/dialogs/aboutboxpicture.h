#pragma once
// The about-box picture ("aboutBox.png" of the resources folder) that the
// about box and the welcome window show behind their texts.
#include "ui/dialogs/backdropcanvas.h"

#include <QImage>

#include <memory>

namespace velloq {

// The application's picture once it has its resources; before that (the
// welcome window opens early in the start-up) read from the resources
// folder. nullptr when the file is missing.
std::shared_ptr<QImage> aboutBoxPicture();

} // namespace velloq
