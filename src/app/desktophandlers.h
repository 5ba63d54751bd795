#pragma once
// Whether anything on this computer may open an address, known before
// xdg-open is asked. Without a desktop's own opener, xdg-open walks every way
// it knows (the programs registered for the file's type, mailcap, mimeopen,
// then a list of web browsers), each through a few small programs of its
// own, and on a busy machine says only after many seconds that none took
// the address. The look here is quick and errs towards yes: it says no only
// when none of those ways exists, so that the user hears it at once.
#include <QUrl>

namespace velloq::desktopHandlers {

// False when nothing may open url: no web browser (nor $BROWSER), neither
// run-mailcap nor mimeopen, and no program that the desktop entries of the
// XDG data folders (or a mimeapps.list) register for the address's type or
// any type it derives from. An entry counts only when it can start: not
// hidden, its TryExec program present, and a terminal present when it runs
// in one.
bool anythingMayOpen(const QUrl& url);

} // namespace velloq::desktopHandlers
