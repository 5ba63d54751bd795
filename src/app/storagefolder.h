#pragma once
// The application's own folders and the firewall check made at start-up.
//
// The storage folder is the settings folder (~/.config/Velloq), which holds
// the user settings and the window states; the data folder
// (~/.local/share/Velloq) holds the rest. Each is made again when missing.
//
// The firewall check reads a property list of firewall rules and warns when
// the firewall is on and no enabled rule lets the listening port through.
// Linux has no such file, so the program passes none and the check ends at
// once; the check works on any file of that shape it is given.
#include "platform/folderitem.h"

#include <cstdint>
#include <optional>

namespace velloq::storageFolder {

// The storage folder, made when missing; none after a failure, which has
// gone to the reporter (and so ends the program).
std::optional<FolderItem> getFolderStorage();
// The data folder, likewise.
std::optional<FolderItem> getFolderData();

// The system's firewall settings file: none on this system.
std::optional<FolderItem> firewallSettingsFile();

// Warns with a caution alert when the firewall settings in settingsFile say
// the firewall is on and no enabled rule lists port. A missing file, or one
// that is not of that shape, ends the check silently.
void checkFirewall(std::int32_t port, const std::optional<FolderItem>& settingsFile);

} // namespace velloq::storageFolder
