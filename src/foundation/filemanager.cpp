#include "foundation/filemanager.h"

#include "foundation/application.h"
#include "platform/folderitem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QUrl>

namespace velloq::fileManager {
namespace {

void openFoldersHolding(const std::vector<std::string>& paths)
{
    Application* app = App();
    if (!app)
        return;
    for (const std::string& path : paths)
        app->openFolder(FolderItem(path).parent().path().string());
}

} // namespace

void showItems(const std::vector<std::string>& paths)
{
    showItems(QDBusConnection::sessionBus(), paths);
}

void showItems(const QDBusConnection& bus, const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    if (!bus.isConnected()) {
        openFoldersHolding(paths);
        return;
    }
    QStringList uris;
    for (const std::string& path : paths)
        uris << QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The second argument is the startup notification id; none is known here.
    call << uris << QString();
    // Owned by the application object until the answer comes, so a bus that
    // goes away before answering leaves nothing behind.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [paths](QDBusPendingCallWatcher* answered) {
        if (answered->isError())
            openFoldersHolding(paths);
        answered->deleteLater();
    });
}

} // namespace velloq::fileManager
