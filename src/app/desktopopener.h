#pragma once
// Opening an address with the desktop's handler. Where xdg-open is, it starts
// at once and finds out only afterwards that no program takes the address (no
// web browser set): it says so on a terminal the user does not see, and its
// exit status tells the program, which then runs the caller's failure. Where
// plainly nothing on the computer may take the address (desktophandlers.h),
// xdg-open is not asked and the failure comes at once.
#include "foundation/application.h"

#include <QUrl>

#include <functional>
#include <string>

namespace velloq {

// failed runs on the event loop once the desktop could not show the address:
// nothing may take it, xdg-open ended with an error or did not start, or,
// without xdg-open, the toolkit had no handler. An xdg-open that runs the
// browser in its foreground is left running at quit with the browser.
void openWithDesktop(const QUrl& url, std::function<void()> failed);

// Opens the folder in the desktop's file manager; where none shows it, an
// alert says so and where the folder is: a click must not do nothing a person
// sees.
void openFolderWithDesktop(const std::string& folder);
// That alert.
StandardAlert folderNotShownAlert(const std::string& folder);

} // namespace velloq
