#pragma once
// The login item: an XDG autostart entry, "velloq.desktop" in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart, ~/.config/autostart by
// default). The entry carries a mark of its own, and only a marked entry is
// ever replaced or removed: an entry of that name that the user or another
// program wrote is left alone. The entry starts the program with a marker
// argument, so that the program knows when its login item started it.
#include "platform/folderitem.h"
#include "settings/startupitemsstate.h"

#include <optional>
#include <string>
#include <vector>

namespace velloq::startupItemsUtils {

// The argument the autostart entry passes to the program.
inline constexpr const char* startedAtLoginArgument = "--started-at-login";
// The line that marks an autostart entry as this program's own.
inline constexpr const char* ownEntryMark = "X-Velloq-LoginItem=true";

// Where the entry lives, whether or not it exists.
FolderItem autostartEntry();

// Brings the login item in line with state: with launch set, writes the
// entry for applicationFile (atomically, replacing only an entry of ours);
// otherwise removes the entry when it is ours. A login item that cannot be
// written or removed is logged and otherwise ignored.
void startupItemsUtilsSetStartupState(const std::optional<FolderItem>& applicationFile,
                                      const startupItemsStateRef& state);

// At each start: brings the login item in line with state as above, so
// that an entry an earlier version wrote is written anew (it gains TryExec)
// and names this program. A program run from the tree it was built in
// leaves the entry as it is, with a log line: a build is no program to start
// at every login. A change of the setting in the preferences acts on the
// entry wherever the program runs.
void startupItemsUtilsApplyAtStart(const std::optional<FolderItem>& applicationFile, const startupItemsStateRef& state);

// Whether a start writes the login item for applicationFile: the setting
// asks for it, and the program does not run from its build tree.
bool writtenAtStart(const std::optional<FolderItem>& applicationFile, const startupItemsState& state);

// True when the program runs from the tree CMake built it in (the folder
// above the program's holds CMakeCache.txt), not from an installation.
bool runsFromBuildTree(const FolderItem& applicationFile);

// True when the program's arguments hold the marker of the autostart entry.
bool startedByLoginItem(const std::vector<std::string>& arguments);

// The hidden launch at start-up: the setting asks to launch at login and to
// start hidden, and the login item did start this run. (Not merely a machine
// that booted a moment ago: a person who starts the program by hand then
// still sees it.)
bool hideAtLaunch(const startupItemsState& state, bool startedByLoginItem);

} // namespace velloq::startupItemsUtils
