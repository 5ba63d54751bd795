/*
 * Passes outside events on to the application's parts: Qt's state changes reach parts_.notify, a
 * re-open goes to commands_ as an event pair, and an escaped exception may open the internal-error
 * window. VelloqQtApplication::takeEscaped finds the object through instance() and looks for
 * another way out when Event_UnhandledException answers false. The logger and the internal-error
 * window are tested before use, since the start-up fills them in later.
 */
#include "app/velloqapp.h"

#include "platform/exceptions.h"

#include <QGuiApplication>

namespace velloq {
namespace {

template <class Kind> bool isKind(const std::exception& e)
{
    // The pointer form of the cast gives nullptr on a mismatch instead of throwing; a class
    // derived from Kind matches too.
    return dynamic_cast<const Kind*>(&e) != nullptr;
}

// The kinds of run-time exception the internal-error window names, in the
// order they are tried; the empty text for any other.
std::string namedKind(const std::exception& e)
{
    static const struct {
        bool (*is)(const std::exception&);
        const char* name;
    } kinds[] = {{isKind<TypeMismatchException>, "TypeMismatchException"},
                 {isKind<NilObjectException>, "NilObjectException"},
                 {isKind<IllegalCastException>, "IllegalCastException"},
                 {isKind<OutOfBoundsException>, "OutOfBoundsException"},
                 {isKind<KeyNotFoundException>, "KeyNotFoundException"},
                 {isKind<RegExException>, "RegExException"}};
    for (const auto& kind : kinds)
        if (kind.is(e))
            return kind.name;
    return {};
}

} // namespace

VelloqApp::VelloqApp(std::shared_ptr<dockMarker> marker)
    : parts_(std::move(marker))
{
    // Without a GUI application the cast gives nullptr and nothing is connected.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::applicationStateChanged, &stateWatch_, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive)
                Event_Activate();
            else
                Event_Deactivate();
        });
}

// The members go after this body, in reverse order of declaration: stateWatch_ first, which cuts
// the state connection while parts_ still exists.
VelloqApp::~VelloqApp()
{
    // The preferences window goes before the parts that still log while they end.
    if (parts_.theLogger)
        parts_.theLogger->myEditField = nullptr;
    parts_.prefsWindowScanning = nullptr;
    parts_.mainWindowScanning = nullptr;
}

VelloqApp* VelloqApp::instance()
{
    return dynamic_cast<VelloqApp*>(App());
}

bool VelloqApp::Event_UnhandledException(const std::exception& e)
{
    const std::string name = namedKind(e);
    // While quitting, even a named kind is refused.
    if (name.empty() || quitting())
        return false;
    if (parts_.internalError)
        parts_.internalError->init(name);
    return true;
}

void VelloqApp::Event_Activate()
{
    doActivate();
}

void VelloqApp::Event_Deactivate()
{
    parts_.notify.deactivate();
}

void VelloqApp::doActivate()
{
    parts_.notify.doActivate();
}

void VelloqApp::reopened()
{
    commands_.Event_HandleAppleEvent("aevt", "rapp");
}

} // namespace velloq
