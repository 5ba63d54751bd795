#include "foundation/processdeclares.h"

#include "foundation/application.h"
#include "foundation/singleinstance.h"
#include "platform/text.h"

#include <QStandardPaths>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>

namespace velloq::ProcessDeclares {
namespace {

// The lock's file name for a creator code: letters and digits as they are,
// any other byte as %XX, so that no code can name a path.
std::string instanceName(const std::string& creator)
{
    std::string name = "velloq-";
    for (unsigned char c : text::fold(creator)) {
        if (c < 0x80 && std::isalnum(c)) {
            name += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            name += escaped;
        }
    }
    return name;
}

} // namespace

ProcessSerialNumber GetCurrentMacProcess()
{
    return {::getpid()};
}

void ShowHideMyCarbonProcess(bool show)
{
    if (Application* app = App())
        app->showHideApplication(show);
}

void BringMacProcessToFront(const std::optional<ProcessSerialNumber>& process, bool frontWindowOnly)
{
    if (!process || process->pid != ::getpid())
        return;
    if (Application* app = App())
        app->bringToFront(frontWindowOnly);
}

void ProcessBringAppToFront(const QWidget* window)
{
    BringMacProcessToFront(GetCurrentMacProcess(), window != nullptr);
}

void ProcessShowHideApp(bool show)
{
    ShowHideMyCarbonProcess(show);
}

bool macProcessSameCreatorRunning(const std::string& creator)
{
    // The locks this process holds, for the whole run.
    static std::map<std::string, std::unique_ptr<SingleInstance>> held;
    const std::string name = instanceName(creator);
    if (held.count(name))
        return false;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return false; // nowhere private to keep the lock: run rather than refuse to start
    auto instance = std::make_unique<SingleInstance>(folder.toStdString(), name);
    if (instance->anotherIsRunning())
        return true;
    instance->onBringToFront = [] {
        ProcessBringAppToFront(nullptr);
        if (Application* app = App())
            app->reopened();
    };
    held.emplace(name, std::move(instance));
    return false;
}

} // namespace velloq::ProcessDeclares
