#include "foundation/betastuff.h"

#include "foundation/application.h"
#include "foundation/logger.h"

#include <exception>

namespace velloq::betaStuff {
namespace {

const char* typeName(const RuntimeException& e)
{
    if (dynamic_cast<const TypeMismatchException*>(&e)) return "TypeMismatchException";
    if (dynamic_cast<const NilObjectException*>(&e)) return "NilObjectException";
    if (dynamic_cast<const IllegalCastException*>(&e)) return "IllegalCastException";
    if (dynamic_cast<const RegExException*>(&e)) return "RegExException";
    if (dynamic_cast<const OutOfBoundsException*>(&e)) return "OutOfBoundsException";
    if (dynamic_cast<const KeyNotFoundException*>(&e)) return "KeyNotFoundException";
    if (dynamic_cast<const StackOverflowException*>(&e)) return "StackOverflowException";
    return "unknownExceptionType";
}

Application& application()
{
    Application* app = App();
    if (!app)
        throw NilObjectException("no application object to report an error to");
    return *app;
}

// Set while a report runs: a failure of the log inside a report comes back
// here, and must not start another report.
bool reporting = false;

} // namespace

void betaException(const RuntimeException& e, const std::string& location)
{
    if (dynamic_cast<const userCancelException*>(&e)) {
        if (std::current_exception())
            throw;
        throw e;
    }
    if (dynamic_cast<const EndException*>(&e) || dynamic_cast<const ThreadEndException*>(&e))
        return;

    const std::string report = std::string(typeName(e)) + " in " + location + ":  ";
    if (reporting) {
        // The log failed while reporting; the first report goes on and quits.
        return;
    }
    reporting = true;
    struct Reset {
        ~Reset() { reporting = false; }
    } reset;

    if (logger* log = application().theLog())
        log->log(1, "betaException", report + e.what());
    if (!application().quitting())
        application().showMessageBox(report);
    // A fatal error ends the run with a failure status.
    application().quit(1);
}

} // namespace velloq::betaStuff
