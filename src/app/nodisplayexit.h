#pragma once
// Qt ends a program whose display platform cannot start (no display named,
// or one that does not answer) with an abort and the advice to reinstall
// it. While an object of this class lives, that end is the program's own:
// it says which display it could not connect to (of the platform tried)
// and ends with status 1, as the manual page says, without Qt's own lines
// before it. Made just before the Qt application and dropped once it
// stands; every other message goes on to the handler before it then.
#include <QtGlobal>

namespace velloq {

class NoDisplayExit {
public:
    NoDisplayExit();
    ~NoDisplayExit();
    NoDisplayExit(const NoDisplayExit&) = delete;
    NoDisplayExit& operator=(const NoDisplayExit&) = delete;

private:
    QtMessageHandler before;
};

} // namespace velloq
