#include "app/velloqqtapplication.h"

#include "app/velloqapp.h"

namespace velloq {

bool VelloqQtApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const RuntimeException& e) {
        VelloqApp* app = VelloqApp::instance();
        if (app && app->Event_UnhandledException(e))
            return false;
        throw;
    }
}

} // namespace velloq
