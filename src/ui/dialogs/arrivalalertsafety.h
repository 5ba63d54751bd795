#pragma once
// What the arrival alert window may do with a received item. Every item it
// opens or reveals must lie, once links and ".." are resolved, inside one of
// the folders that received items are saved to: a row's path is remote
// input that must never reach the rest of the disk. And a received item is
// never opened with "its application" when that would run it: a file with an
// execute bit, a script (a "#!" first line, or a script type), a desktop
// entry, or any file the MIME database takes for something that executes,
// by its name or by its content. Such an item is revealed instead.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velloq::arrivalAlertSafety {

// The canonical path of path when it names an existing item that lies inside
// one of folders (or is one of them); none when it does not exist, cannot be
// resolved, or lies elsewhere. A folder that does not exist holds nothing.
std::optional<std::filesystem::path> insideFolders(const std::string& path, const std::vector<std::string>& folders);

// Why opening the item with its application could run it; empty when the
// item is a plain document that can safely be opened.
std::string whyItCouldRun(const std::filesystem::path& canonical);

} // namespace velloq::arrivalAlertSafety
