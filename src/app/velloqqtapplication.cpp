#include "app/velloqqtapplication.h"

#include "app/velloqapp.h"
#include "foundation/application.h"
#include "foundation/exceptionreporter.h"
#include "platform/threads.h"

#include <cstdio>

namespace velloq {

VelloqQtApplication::VelloqQtApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    Scheduler::instance().setUnhandledExceptionHandler(exceptionLeftThread);
}

VelloqQtApplication::~VelloqQtApplication()
{
    Scheduler::instance().setUnhandledExceptionHandler(nullptr);
}

bool VelloqQtApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const std::exception_ptr escaped = std::current_exception();
        // A cooperative thread ended while suspended inside a handler
        // unwinds through it and on.
        if (endsCooperativeThread(escaped))
            throw;
        takeEscaped(escaped, "an event handler");
        return false;
    }
}

void VelloqQtApplication::exceptionLeftThread(std::exception_ptr escaped)
{
    takeEscaped(escaped, "a cooperative thread");
}

void VelloqQtApplication::takeEscaped(const std::exception_ptr& escaped, const char* left)
{
    try {
        std::rethrow_exception(escaped);
    } catch (const std::exception& e) {
        VelloqApp* app = VelloqApp::instance();
        if (app && app->Event_UnhandledException(e))
            return;
        // A run-time error of our own ends the run as at any entry: with the
        // report shown. A cancellation would only be raised again.
        const auto* ours = dynamic_cast<const RuntimeException*>(&e);
        if (App() && ours && !dynamic_cast<const userCancelException*>(ours)) {
            betaStuff::betaException(*ours, left);
            return;
        }
        std::fprintf(stderr, "velloq: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "velloq: an exception of unknown type left %s\n", left);
    }
    exit(1);
}

} // namespace velloq
