#include "foundation/exceptionreporter.h"

#include "foundation/application.h"
#include "foundation/logger.h"

#include <exception>

namespace velloq::betaStuff {
namespace {

const char* typeName(const RuntimeException& e)
{
    if (dynamic_cast<const TypeMismatchException*>(&e))
        return "TypeMismatchException";
    if (dynamic_cast<const NilObjectException*>(&e))
        return "NilObjectException";
    if (dynamic_cast<const IllegalCastException*>(&e))
        return "IllegalCastException";
    if (dynamic_cast<const RegExException*>(&e))
        return "RegExException";
    if (dynamic_cast<const OutOfBoundsException*>(&e))
        return "OutOfBoundsException";
    if (dynamic_cast<const KeyNotFoundException*>(&e))
        return "KeyNotFoundException";
    if (dynamic_cast<const StackOverflowException*>(&e))
        return "StackOverflowException";
    return "unknownExceptionType";
}

Application& application()
{
    Application* app = App();
    if (!app)
        throw NilObjectException("no application object to report an error to");
    return *app;
}

// Raises the cancellation again. When it is the exception being handled, the
// very object goes on, with its own class; a copy is the fallback for a
// caller that reports from outside the handler that caught it.
[[noreturn]] void raiseAgain(const userCancelException& cancel)
{
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const userCancelException& handled) {
            if (&handled == &cancel)
                throw;
        } catch (...) {
        }
    }
    throw cancel;
}

} // namespace

void betaException(const RuntimeException& e, std::string_view location)
{
    if (auto cancel = dynamic_cast<const userCancelException*>(&e))
        raiseAgain(*cancel);
    if (dynamic_cast<const EndException*>(&e) || dynamic_cast<const ThreadEndException*>(&e))
        return;
    const std::string report = std::string(typeName(e)) + " in " + std::string(location) + ":  ";
    if (logger* log = application().theLog()) {
        // A log that fails takes only the report's line with it: the report
        // is shown and the application quits all the same.
        try {
            log->log(1, "betaException", report + e.what());
        } catch (const RuntimeException&) {
        }
    }
    if (!application().quitting())
        application().showMessageBox(report);
    // A fatal error ends the run with a failure status.
    application().quit(1);
}

} // namespace velloq::betaStuff
