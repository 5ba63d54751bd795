#pragma once
// Showing items in the desktop's file manager. The freedesktop.org file
// manager interface on the session bus opens each item's folder with the item
// selected; where no file manager answers there, the application opens the
// folder holding each item instead.
#include <string>
#include <vector>

class QDBusConnection;

namespace velloq::fileManager {

// Over the session bus.
void showItems(const std::vector<std::string>& paths);
// Over the given bus. The call does not wait for the file manager: its answer
// comes through the event loop, and a failed call falls back then.
void showItems(const QDBusConnection& bus, const std::vector<std::string>& paths);

} // namespace velloq::fileManager
