#include "app/nodisplayexit.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velloq {
namespace {

QtMessageHandler handlerBefore = nullptr;

// The display the platform was to connect to, as the environment names it.
std::string displayNamed()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* display = std::getenv(variable); display && *display)
            return std::string("\"") + display + "\"";
    return "(neither DISPLAY nor WAYLAND_DISPLAY is set)";
}

void endWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (handlerBefore)
            handlerBefore(type, context, message);
        return;
    }
    std::fprintf(stderr, "velloq: cannot connect to a display %s: its windows need an X or Wayland session\n",
                 displayNamed().c_str());
    std::_Exit(1);
}

} // namespace

NoDisplayExit::NoDisplayExit()
    : before(qInstallMessageHandler(endWithoutDisplay))
{
    handlerBefore = before;
}

NoDisplayExit::~NoDisplayExit()
{
    qInstallMessageHandler(before);
    handlerBefore = nullptr;
}

} // namespace velloq
