#pragma once
// Where the program keeps its files for the user, on the XDG folders. The
// settings folder holds the user settings and the window states; the data
// folder holds the network settings, the identity, the log, the people and
// the mail. Both are made readable by their owner alone, since the network
// settings hold the network password.
#include "platform/folderitem.h"

namespace velloq::storageFolders {

// $XDG_CONFIG_HOME/Velloq (~/.config/Velloq by default), made when missing.
FolderItem preferencesFolder();
// $XDG_DATA_HOME/Velloq (~/.local/share/Velloq by default), made when missing.
FolderItem dataFolder();
// The user's desktop folder; where there is none (a desktop that shows no
// folder, a machine without a desktop), the home folder: a program that
// made one would put a folder on a desktop nobody asked for.
FolderItem desktopFolder();

} // namespace velloq::storageFolders
