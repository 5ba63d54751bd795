#include "app/nodisplayexit.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace velloq {
namespace {

// What Qt said while the display platform started: it goes on once the
// platform stands, and gives way to the program's own line when it does
// not.
struct HeldMessage {
    QtMsgType type;
    QString category;
    QString message;
};
std::vector<HeldMessage> held;

// The display of the platform that was tried, as the environment names it:
// X unless Wayland was asked for (the program asks for X where nothing was
// chosen).
std::string displayTried()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool wayland = platform && std::string(platform).starts_with("wayland");
    const char* variable = wayland ? "WAYLAND_DISPLAY" : "DISPLAY";
    const std::string kind = wayland ? "Wayland" : "X";
    if (const char* display = std::getenv(variable); display && *display)
        return "(" + kind + ", " + variable + " \"" + display + "\")";
    return "(" + kind + ", " + variable + " is not set)";
}

void endWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        held.push_back({type, QString::fromUtf8(context.category ? context.category : ""), message});
        return;
    }
    std::fprintf(stderr, "velloq: cannot connect to a display %s: its windows need an X or Wayland session\n",
                 displayTried().c_str());
    std::_Exit(1);
}

} // namespace

NoDisplayExit::NoDisplayExit()
    : before(qInstallMessageHandler(endWithoutDisplay))
{
}

NoDisplayExit::~NoDisplayExit()
{
    qInstallMessageHandler(before);
    for (const HeldMessage& message : std::exchange(held, {})) {
        const QByteArray category = message.category.toUtf8();
        const QMessageLogContext context(nullptr, 0, nullptr, category.isEmpty() ? nullptr : category.constData());
        if (before)
            before(message.type, context, message.message);
        else
            std::fprintf(stderr, "%s\n", message.message.toLocal8Bit().constData());
    }
}

} // namespace velloq
