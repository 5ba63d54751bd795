// The screenshot gallery: each window with sample data on a real display,
// saved as PNG files in the folder that VELLOQ_SHOTS_DIR names. Run by
// scripts/screenshots.sh; by hand on an X server (under the sanitizers
// without the leak check: the desktop's D-Bus library keeps a buffer to the
// end), e.g.
//   DISPLAY=:N VELLOQ_SHOTS_DIR=/tmp/shots ASAN_OPTIONS=detect_leaks=0 build/sanitize/tests/screenshotgallery
#include "screenshots.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <iostream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (velloq::testing::shotsFolder().isEmpty()) {
        std::cerr << "screenshotgallery: set VELLOQ_SHOTS_DIR and run on a display (not offscreen)\n";
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
