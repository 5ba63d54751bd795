/*
 * Holds the application pointer and an alert fallback built on showMessageBox.
 */
#include "foundation/application.h"

namespace velloq {
namespace {
Application* installed = nullptr;
}

Application* App()
{
    return installed;
}

void setApp(Application* application)
{
    // Only the pointer is kept, so clear it before the object is destroyed.
    installed = application;
}

int Application::runStandardAlert(const StandardAlert& alert)
{
    showMessageBox(alert.explanation.empty() ? alert.message : alert.message + "\n\n" + alert.explanation);
    return alert.whichIsDefaultButton;
}

} // namespace velloq
