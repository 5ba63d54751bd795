#include "settings/storagefolders.h"

#include "platform/exceptions.h"

#include <QStandardPaths>

#include <filesystem>

namespace velloq::storageFolders {
namespace {

const char* const programFolderName = "Velloq";

// Qt reads the XDG variables anew on every call, so a test that points them
// at a scratch folder is heard at once.
std::filesystem::path standardFolder(QStandardPaths::StandardLocation location, const char* what)
{
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty())
        throw IOException(std::string("cannot find the user's ") + what + " folder");
    return std::filesystem::path(path.toStdString());
}

// The XDG folder itself may be a symbolic link (dot-file managers make
// them), so it is followed; only the program's own folder is made here, and
// with its owner's rights alone.
FolderItem programFolder(QStandardPaths::StandardLocation location, const char* what)
{
    const std::filesystem::path base = standardFolder(location, what);
    std::error_code error;
    std::filesystem::create_directories(base, error);
    if (error)
        throw IOException("cannot create folder " + base.string() + ": " + error.message());
    const FolderItem folder(base / programFolderName);
    folder.createAsFolder(0700);
    return folder;
}

} // namespace

FolderItem preferencesFolder()
{
    return programFolder(QStandardPaths::GenericConfigLocation, "configuration");
}

FolderItem dataFolder()
{
    return programFolder(QStandardPaths::GenericDataLocation, "data");
}

FolderItem desktopFolder()
{
    const std::filesystem::path desktop = standardFolder(QStandardPaths::DesktopLocation, "desktop");
    std::error_code error;
    if (std::filesystem::is_directory(desktop, error))
        return FolderItem(desktop);
    return FolderItem(standardFolder(QStandardPaths::HomeLocation, "home"));
}

} // namespace velloq::storageFolders
