#pragma once
// The about-box picture as the build draws it: the gallery has no
// resources folder of its own.
#include <QImage>
#include <QString>

#include <memory>

namespace velloq::testing {

inline std::shared_ptr<QImage> builtAboutBoxPicture()
{
    return std::make_shared<QImage>(QStringLiteral(VELLOQ_RESOURCES_DIR "/aboutBox.png"));
}

} // namespace velloq::testing
