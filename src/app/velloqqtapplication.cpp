#include "app/velloqqtapplication.h"

#include "app/velloqapp.h"
#include "platform/threads.h"

#include <cstdio>

namespace velloq {

namespace {

bool takenByApplication(const RuntimeException& e)
{
    VelloqApp* app = VelloqApp::instance();
    return app && app->Event_UnhandledException(e);
}

} // namespace

VelloqQtApplication::VelloqQtApplication(int& argc, char** argv) : QApplication(argc, argv)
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
    } catch (const RuntimeException& e) {
        if (takenByApplication(e))
            return false;
        throw;
    }
}

void VelloqQtApplication::exceptionLeftThread(std::exception_ptr escaped)
{
    try {
        std::rethrow_exception(escaped);
    } catch (const RuntimeException& e) {
        if (takenByApplication(e))
            return;
        std::fprintf(stderr, "velloq: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velloq: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "velloq: an exception of unknown type left a cooperative thread\n");
    }
    exit(1);
}

} // namespace velloq
