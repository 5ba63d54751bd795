/*
 * Shows modal alerts and answers with the number of the button chosen. The overloads that take
 * texts fill a StandardAlert through makeAlert, and every overload ends in run, which fetches the
 * application object anew for each alert.
 */
#include "foundation/systemalerts.h"

#include "foundation/application.h"
#include "foundation/processdeclares.h"
#include "platform/exceptions.h"

namespace velloq::SystemAlerts {
namespace {

StandardAlert makeAlert(std::int32_t kind, const std::string& message, const std::string& explanation)
{
    // Movable, where the system puts alerts, one "OK" button as the default.
    StandardAlert alert;
    alert.kind = kind;
    alert.message = message;
    alert.explanation = explanation;
    return alert;
}

int run(const StandardAlert& alert)
{
    Application* app = App();
    if (!app)
        throw NilObjectException("no application object to show the alert \"" + alert.message + "\"");
    // This has to come before the alert is run, because that call returns only once the user has
    // answered.
    ProcessDeclares::ProcessBringAppToFront(nullptr);
    return app->runStandardAlert(alert);
}

} // namespace

void SystemAlert(const std::string& message)
{
    SystemAlert(1, message, "");
}

void SystemAlert(std::int32_t kind, const std::string& message)
{
    SystemAlert(kind, message, "");
}

void SystemAlert(std::int32_t kind, const std::string& message, const std::string& explanation)
{
    run(makeAlert(kind, message, explanation));
}

bool SystemAlert(std::int32_t kind, const std::string& message, const std::string& explanation, bool okCancel)
{
    StandardAlert alert = makeAlert(kind, message, explanation);
    alert.defaultButtonCaption = okCancel ? "OK" : "Yes";
    alert.cancelButtonCaption = okCancel ? "Cancel" : "No";
    // Only button 1 counts as agreement: "Cancel" or "No" gives 2 and so false.
    return run(alert) == 1;
}

int SystemAlert(const StandardAlert& alert)
{
    return run(alert);
}

} // namespace velloq::SystemAlerts
