/*
 * Checks where a received item lies and whether opening it could run it. insideFolders resolves a
 * path and hands it back only when it falls under one of the given folders; whyItCouldRun expects
 * that canonical path and answers with a reason, or with an empty string when it finds none.
 * Failures count against the item: a path that cannot be resolved gives none, and a file whose
 * status cannot be read gives a reason.
 */
#include "ui/dialogs/arrivalalertsafety.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

#include <array>
#include <fstream>
#include <system_error>

namespace velloq::arrivalAlertSafety {
namespace {

namespace fs = std::filesystem;

// Types that run something when the desktop opens them, beyond those whose
// names say "executable" or "script": their default handlers are program
// loaders, installers or launchers.
constexpr std::array runningTypes = {
    "application/x-desktop",
    "application/x-sharedlib",
    "application/x-msi",
    "application/x-java-archive",
    "application/x-java",
    "application/x-python-bytecode",
    "text/x-python",
    "text/x-python3",
    "application/x-perl",
    "application/x-ruby",
    "application/x-php",
    "text/x-tcl",
    "application/x-csh",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/x-ms-shortcut",
    "application/x-mswinurl",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/vnd.flatpak",
    "application/x-deb",
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/x-lua",
};

bool isRunningTypeName(const QString& name)
{
    // This name ends in "script", so the suffix test below would take it for a running type; the
    // exemption has to come first.
    if (name == QLatin1String("application/postscript"))
        return false;
    if (name.contains(QLatin1String("executable")) || name.endsWith(QLatin1String("script")))
        return true;
    for (const char* type : runningTypes)
        if (name == QLatin1String(type))
            return true;
    return false;
}

bool isRunningType(const QMimeType& type)
{
    if (!type.isValid())
        return false;
    if (isRunningTypeName(type.name()))
        return true;
    for (const QString& alias : type.aliases())
        if (isRunningTypeName(alias))
            return true;
    // A type derived from a running type counts as running too, even when its own name and aliases
    // are not listed.
    for (const QString& ancestor : type.allAncestors())
        if (isRunningTypeName(ancestor))
            return true;
    return false;
}

bool startsWithShebang(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char first[2] = {};
    // A file shorter than two bytes, or one that cannot be read, fails the read and counts as
    // having no shebang.
    return in.read(first, 2) && first[0] == '#' && first[1] == '!';
}

// Compares whole path components, not characters: "/home/u/inbox/x" is not within "/home/u/in",
// because "inbox" differs from "in". Equal paths count as within. Both paths must be canonical, or
// ".." and links would defeat the comparison.
bool liesWithin(const fs::path& item, const fs::path& folder)
{
    auto f = folder.begin();
    auto i = item.begin();
    for (; f != folder.end(); ++f, ++i)
        if (i == item.end() || *i != *f)
            return false;
    return true;
}

} // namespace

std::optional<fs::path> insideFolders(const std::string& path, const std::vector<std::string>& folders)
{
    if (path.empty())
        return std::nullopt;
    std::error_code error;
    const fs::path item = fs::canonical(fs::path(path), error);
    if (error)
        return std::nullopt;
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        // The folder is resolved like the item, so a folder reached through a link still matches.
        // One that fails is skipped and the next is tried.
        const fs::path root = fs::canonical(fs::path(folder), error);
        if (!error && fs::is_directory(root, error) && liesWithin(item, root))
            return item;
    }
    return std::nullopt;
}

std::string whyItCouldRun(const fs::path& canonical)
{
    std::error_code error;
    const fs::file_status status = fs::status(canonical, error);
    if (error)
        return "it cannot be examined";
    // This must precede the shebang test, which opens the file: opening a named pipe could block.
    if (!fs::is_regular_file(status))
        return "it is no plain file";
    constexpr fs::perms anyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    if ((status.permissions() & anyExecute) != fs::perms::none)
        return "it is marked as a program";
    if (startsWithShebang(canonical))
        return "it is a script";
    const QMimeDatabase types;
    const QString file = QString::fromStdString(canonical.string());
    // The desktop may go by the name or by the content: either must be harmless.
    for (const QMimeDatabase::MatchMode mode :
         {QMimeDatabase::MatchDefault, QMimeDatabase::MatchExtension, QMimeDatabase::MatchContent}) {
        // A script named "notes.txt" may pass by its extension and still be caught by its content,
        // so one match in any mode is enough.
        const QMimeType type = types.mimeTypeForFile(file, mode);
        if (isRunningType(type))
            return "it is of a type that runs (" + type.name().toStdString() + ")";
    }
    return {};
}

} // namespace velloq::arrivalAlertSafety
